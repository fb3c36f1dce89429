// Object properties and listeners of the sound server, answered from the
// server connection's copy of its state.
#include <cstring>
#include <vector>

#include "platform/pulse_mapping.h"
#include "platform/pulse_server.h"
#include "platform/sound_backends.h"
#include "platform/sound_values.h"

namespace plappino::platform {
namespace pulse {
namespace {

using Bytes = PropertyBytes;

// The I/O cycle the streams ask the server for: 10 ms.
constexpr std::uint32_t kPeriodsPerSecond = 100;

// A device has a single direction, so the global scope, like any other scope value, matches each
// device. Callers that need a direction have to reject the global scope themselves.
bool in_scope(const Device& d, std::uint32_t scope) {
  if (scope == kAudioObjectPropertyScopeInput) return d.input;
  if (scope == kAudioObjectPropertyScopeOutput) return !d.input;
  return true;
}

// One packet holds one frame of 32-bit floats: with 2 channels, a frame and a packet are both 8
// bytes.
StreamDescription float_description(double rate, std::uint32_t channels) {
  StreamDescription s;
  s.sample_rate = rate;
  s.format_id = kAudioFormatLinearPCM;
  s.format_flags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  s.bytes_per_packet = s.bytes_per_frame = 4 * channels;
  s.frames_per_packet = 1;
  s.channels_per_frame = channels;
  s.bits_per_channel = 32;
  return s;
}

// Only the selector decides here; the address's scope plays no part. `out` is written only when
// the result is kNoErr.
OsStatus system_value(const ServerState& st, const PropertyAddress& a, Bytes* out) {
  switch (a.selector) {
    case kAudioHardwarePropertyDevices: {
      // The map is ordered by id, so the list comes out in ascending ids.
      std::vector<AudioObjectId> ids;
      for (const auto& [id, d] : st.devices) ids.push_back(id);
      *out = bytes_of_list(ids);
      return kNoErr;
    }
    // default_device() returns 0 when no listed device matches the default's name, so the read
    // still succeeds and the caller gets the id 0.
    case kAudioHardwarePropertyDefaultInputDevice:
      *out = bytes_of(st.default_device(true));
      return kNoErr;
    case kAudioHardwarePropertyDefaultOutputDevice:
      *out = bytes_of(st.default_device(false));
      return kNoErr;
    case kAudioHardwarePropertyProcessObjectList: {
      std::vector<AudioObjectId> ids;
      for (const auto& [id, p] : st.processes) ids.push_back(id);
      *out = bytes_of_list(ids);
      return kNoErr;
    }
  }
  return kAudioHardwareUnknownPropertyError;
}

OsStatus device_value(const Device& d, const PropertyAddress& a, Bytes* out) {
  const double rate = d.rate;
  switch (a.selector) {
    case kAudioDevicePropertyTransportType:
      *out = bytes_of(d.transport);
      return kNoErr;
    case kAudioDevicePropertyStreams: {
      // The two stream ids stand for a direction, not for a device: each input answers 1000 and
      // each output 1001. Asking in the opposite scope succeeds with an empty list.
      std::vector<std::uint32_t> streams;
      if (in_scope(d, a.scope)) streams.push_back(d.input ? 1000 : 1001);
      *out = bytes_of_list(streams);
      return kNoErr;
    }
    case kAudioDevicePropertyStreamConfiguration: {
      // Unlike the stream list above, the global scope counts as no match here. An output with 2
      // channels reports 2 in the output scope and 0 in the input and global scopes.
      const bool has = a.scope != kAudioObjectPropertyScopeGlobal && in_scope(d, a.scope);
      *out = stream_configuration(has ? d.channels : 0);
      return kNoErr;
    }
    case kAudioDevicePropertyAvailableNominalSampleRates:
      // The server runs each device at one rate and converts for its streams.
      *out = bytes_of_list(std::vector<ValueRange>{{rate, rate}});
      return kNoErr;
    case kAudioDevicePropertyNominalSampleRate:
      *out = bytes_of(rate);
      return kNoErr;
    case kAudioDevicePropertyStreamFormat:
      // A format can't be empty the way a list can, so a scope without a matching direction is an
      // error here.
      if (a.scope == kAudioObjectPropertyScopeGlobal || !in_scope(d, a.scope))
        return kAudioHardwareUnknownPropertyError;
      // Streams are made in this format: the server converts from the device's own.
      *out = bytes_of(float_description(rate, d.channels));
      return kNoErr;
    case kAudioDevicePropertyBufferFrameSizeRange:
      *out = bytes_of(ValueRange{32, 8192});
      return kNoErr;
    // The division is in whole frames: 48000 Hz gives 480 and 44100 Hz gives 441. Below 3200 Hz
    // the lower bound of the range above, 32, takes over.
    case kAudioDevicePropertyBufferFrameSize:
      *out = bytes_of(std::uint32_t(std::max<std::uint32_t>(d.rate / kPeriodsPerSecond, 32)));
      return kNoErr;
    case kAudioDevicePropertyDeviceIsAlive:
      *out = bytes_of(std::uint32_t(1));
      return kNoErr;
    case kAudioHardwareServiceDeviceProperty_VirtualMainVolume:
      // Volume exists only on outputs and only in the output scope; even the global scope is
      // refused.
      if (d.input || a.scope != kAudioObjectPropertyScopeOutput) return kAudioHardwareUnknownPropertyError;
      *out = bytes_of(volume_fraction(d.volume, PA_VOLUME_NORM));
      return kNoErr;
  }
  return kAudioHardwareUnknownPropertyError;
}

// These are the selectors system_value() answers, and the reads that may wait for a connection
// attempt.
bool is_system_list(std::uint32_t selector) {
  return selector == kAudioHardwarePropertyDevices || selector == kAudioHardwarePropertyDefaultInputDevice ||
         selector == kAudioHardwarePropertyDefaultOutputDevice || selector == kAudioHardwarePropertyProcessObjectList;
}

// Connecting has to come before read(), because connect() can take the copy's mutex itself. Its
// result is dropped: without a server the copy is empty, and the lists are answered as empty.
// Devices and processes draw their ids from one counter, so an id is found in at most one of the
// two maps.
OsStatus value_of(AudioObjectId object, const PropertyAddress& a, Bytes* out) {
  auto& server = Server::get();
  // Reading what the system has is where a lost server is looked for again.
  if (object == kAudioObjectSystemObject && is_system_list(a.selector)) (void)server.connect();
  return server.read([&](const ServerState& st) {
    if (object == kAudioObjectSystemObject) return system_value(st, a, out);
    if (const Device* d = st.find(object)) return device_value(*d, a, out);
    if (auto p = st.processes.find(object); p != st.processes.end()) return process_value(p->second.running_input, p->second.pid, a, out);
    return kAudioHardwareBadObjectError;
  });
}

OsStatus set_volume(AudioObjectId object, float fraction) {
  auto& server = Server::get();
  // The device is copied out so that the copy's mutex is free again before the loop lock is taken;
  // the lock order forbids the reverse nesting.
  std::optional<Device> device = server.read([&](const ServerState& st) -> std::optional<Device> {
    const Device* d = st.find(object);
    return d ? std::optional<Device>(*d) : std::nullopt;
  });
  if (!device) return kAudioHardwareBadObjectError;
  if (device->input) return kAudioHardwareUnknownPropertyError;
  const pa_volume_t volume = server_volume(fraction, PA_VOLUME_NORM, device->volume_steps);
  Pending* done = nullptr;
  {
    // The loop lock must end with this block: the callback that settles `done` runs under it, so
    // waiting while holding it would always time out.
    Server::LoopLock lock(server);
    pa_context* c = server.context();
    if (!c) return kAudioHardwareBadObjectError;
    // Scaling the channels together keeps their balance.
    pa_cvolume levels = device->levels;
    // Invalid or fully muted levels have no balance to keep, so the channels are all set alike.
    // Otherwise the loudest channel becomes `volume` and the rest follow: 65536 and 32768 scaled
    // to 32768 become 32768 and 16384.
    if (!pa_cvolume_valid(&levels) || pa_cvolume_max(&levels) == PA_VOLUME_MUTED)
      pa_cvolume_set(&levels, std::max<std::uint8_t>(device->channels, 1), volume);
    else
      pa_cvolume_scale(&levels, volume);
    done = server.start_pending();
    pa_operation* op = pa_context_set_sink_volume_by_index(
        c, device->index, &levels,
        [](pa_context*, int ok, void* p) { Server::get().settle(static_cast<Pending*>(p), ok); }, done);
    // Without an operation no callback will come, so it is settled here as failed and the wait
    // below returns at once.
    if (!op) {
      server.settle(done, false);
    } else {
      // This gives up only our reference; the operation goes on and still calls back.
      pa_operation_unref(op);
    }
  }
  if (!server.wait(done, std::chrono::milliseconds(2000))) return kAudioHardwareUnspecifiedError;
  server.note_volume(object, volume);
  return kNoErr;
}

}  // namespace

// The value is built in full just to measure it. A later data call builds it anew, so a list may
// have changed in size between the two.
OsStatus object_get_property_data_size(AudioObjectId object, const PropertyAddress& address, std::uint32_t* size) {
  Bytes value;
  if (OsStatus s = value_of(object, address, &value)) return s;
  *size = std::uint32_t(value.size());
  return kNoErr;
}

OsStatus object_get_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t* io_size,
                                  void* data) {
  // The value is gathered under the copy's mutex but copied to the caller after its release.
  Bytes value;
  if (OsStatus s = value_of(object, address, &value)) return s;
  copy_out(value, data, io_size);
  return kNoErr;
}

OsStatus object_set_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t size,
                                  const void* data) {
  switch (address.selector) {
    case kAudioDevicePropertyNominalSampleRate: {
      double rate;
      if (OsStatus s = property_in(data, size, &rate)) return s;
      // Only the rate the device runs at is offered, so only it can be set.
      Bytes current;
      // An unknown object fails here with value_of()'s error, before any comparison.
      if (OsStatus s = value_of(object, address, &current)) return s;
      double now;
      std::memcpy(&now, current.data(), sizeof now);
      // Exact comparison works because the stored rate is a whole number: on a 48000 Hz device
      // 48000 is accepted and 44100 refused.
      return rate == now ? kNoErr : kAudioHardwareIllegalOperationError;
    }
    case kAudioHardwareServiceDeviceProperty_VirtualMainVolume: {
      float v;
      if (OsStatus s = property_in(data, size, &v)) return s;
      if (address.scope != kAudioObjectPropertyScopeOutput) return kAudioHardwareUnknownPropertyError;
      // Written as a negated range check so that NaN, which fails both comparisons, is refused
      // too.
      if (!(v >= 0.0f && v <= 1.0f)) return kAudioHardwareIllegalOperationError;
      return set_volume(object, v);
    }
  }
  return kAudioHardwareUnknownPropertyError;
}

OsStatus object_get_text_property(AudioObjectId object, const PropertyAddress& address,
                                  std::optional<std::u16string>* out) {
  // No connection is tried here; an id is found only while the copy holds it.
  return Server::get().read([&](const ServerState& st) {
    if (const Device* d = st.find(object))
      return device_text(address.selector, d->description, utf16_from_server_text(d->name), out);
    if (auto p = st.processes.find(object); p != st.processes.end())
      return process_text(address.selector, p->second.app_id, p->second.app_name, out);
    return no_text(object);
  });
}

OsStatus object_add_property_listener(AudioObjectId object, const PropertyAddress& address, PropertyListenerFn fn,
                                      ListenerToken* token) {
  return Server::get().add_listener(object, address, std::move(fn), token);
}

OsStatus object_remove_property_listener(AudioObjectId object, const PropertyAddress& address, ListenerToken token) {
  return Server::get().remove_listener(object, address, token);
}

}  // namespace pulse

// Designated initializers must follow the order in which the struct declares its members.
const SoundObjectCalls pulse_object_calls{
    .object_get_property_data_size = pulse::object_get_property_data_size,
    .object_get_property_data = pulse::object_get_property_data,
    .object_set_property_data = pulse::object_set_property_data,
    .object_get_text_property = pulse::object_get_text_property,
    .object_add_property_listener = pulse::object_add_property_listener,
    .object_remove_property_listener = pulse::object_remove_property_listener,
};

}  // namespace plappino::platform
