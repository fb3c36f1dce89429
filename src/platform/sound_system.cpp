// Object properties, listeners and text conversion of the simulated sound system.
#include "platform/sound_system.h"

#include <algorithm>
#include <cstring>

#include "platform/sound_machine_state.h"
#include "platform/sound_backends.h"
#include "platform/sound_values.h"

namespace plappino::platform {
namespace {

using detail::Machine;
using Bytes = PropertyBytes;

bool has_scope(const DeviceSpec& spec, std::uint32_t scope) {
  if (scope == kAudioObjectPropertyScopeInput) return spec.input_channels > 0;
  if (scope == kAudioObjectPropertyScopeOutput) return spec.output_channels > 0;
  return true;
}

// A device without listed rates offers one range whose ends are both its nominal rate, so callers
// need no special case for an empty list.
std::vector<ValueRange> rate_ranges(const detail::SimDevice& d) {
  if (!d.spec.available_rates.empty()) return d.spec.available_rates;
  return {ValueRange{d.spec.nominal_rate, d.spec.nominal_rate}};
}

// The scope is ignored here. Lists come from the separate order vectors, because the maps would
// sort by object id.
OsStatus system_value(const Machine& mc, const PropertyAddress& a, Bytes* out) {
  switch (a.selector) {
    case kAudioHardwarePropertyDevices:
      *out = bytes_of_list(mc.device_order);
      return kNoErr;
    case kAudioHardwarePropertyDefaultInputDevice:
      *out = bytes_of(mc.default_input);
      return kNoErr;
    case kAudioHardwarePropertyDefaultOutputDevice:
      *out = bytes_of(mc.default_output);
      return kNoErr;
    case kAudioHardwarePropertyProcessObjectList:
      *out = bytes_of_list(mc.process_order);
      return kNoErr;
  }
  return kAudioHardwareUnknownPropertyError;
}

OsStatus device_value(const detail::SimDevice& d, const PropertyAddress& a, Bytes* out) {
  const DeviceSpec& s = d.spec;
  switch (a.selector) {
    case kAudioDevicePropertyTransportType:
      *out = bytes_of(s.transport);
      return kNoErr;
    // The stream ids are fixed, 1000 for input and 1001 for output, and are the same on each
    // device. Global scope lists both directions; input or output scope leaves the other one out.
    case kAudioDevicePropertyStreams: {
      std::vector<std::uint32_t> streams;
      if (a.scope != kAudioObjectPropertyScopeOutput && s.input_channels > 0) streams.push_back(1000);
      if (a.scope != kAudioObjectPropertyScopeInput && s.output_channels > 0) streams.push_back(1001);
      *out = bytes_of_list(streams);
      return kNoErr;
    }
    case kAudioDevicePropertyStreamConfiguration: {
      // Channels are counted per direction, so a global read gets a configuration for 0 channels
      // and still succeeds.
      const std::uint32_t channels = a.scope == kAudioObjectPropertyScopeInput    ? s.input_channels
                                     : a.scope == kAudioObjectPropertyScopeOutput ? s.output_channels
                                                                                  : 0;
      *out = stream_configuration(channels);
      return kNoErr;
    }
    case kAudioDevicePropertyAvailableNominalSampleRates:
      *out = bytes_of_list(rate_ranges(d));
      return kNoErr;
    // This is the rate in force now. After a rate write it keeps the old value until the delayed
    // change has been applied.
    case kAudioDevicePropertyNominalSampleRate:
      *out = bytes_of(d.rate);
      return kNoErr;
    case kAudioDevicePropertyStreamFormat: {
      // Input and output can differ in channel count, so a format exists only for one direction,
      // and only if the device has channels there.
      if (a.scope == kAudioObjectPropertyScopeGlobal || !has_scope(s, a.scope))
        return kAudioHardwareUnknownPropertyError;
      const auto channels = a.scope == kAudioObjectPropertyScopeInput ? s.input_channels : s.output_channels;
      *out = bytes_of(detail::describe(s.format, d.rate, channels));
      return kNoErr;
    }
    case kAudioDevicePropertyBufferFrameSizeRange:
      *out = bytes_of(s.buffer_frame_range);
      return kNoErr;
    case kAudioDevicePropertyBufferFrameSize:
      *out = bytes_of(s.buffer_frames);
      return kNoErr;
    case kAudioDevicePropertyDeviceIsAlive:
      *out = bytes_of(std::uint32_t(d.alive ? 1 : 0));
      return kNoErr;
    case kAudioHardwareServiceDeviceProperty_VirtualMainVolume:
      // Volume belongs to the output side: a microphone, or a read in global or input scope, gets
      // the unknown-property status.
      if (!s.has_volume || a.scope != kAudioObjectPropertyScopeOutput || s.output_channels == 0)
        return kAudioHardwareUnknownPropertyError;
      *out = bytes_of(s.volume);
      return kNoErr;
  }
  return kAudioHardwareUnknownPropertyError;
}

// Faults are keyed by object and selector without the scope, so one entry fails the property in
// input, output and global scope alike.
OsStatus fault(const Machine& mc, AudioObjectId object, std::uint32_t selector) {
  auto it = mc.faults.find({object, selector});
  return it == mc.faults.end() ? kNoErr : it->second;
}

// The value of a byte property, or the status of its failure.
OsStatus value_of(const Machine& mc, AudioObjectId object, const PropertyAddress& a, Bytes* out) {
  // Checked before the object is looked up, so an injected fault hides even the bad-object status.
  // kNoErr is zero, which lets a status serve as the condition.
  if (OsStatus f = fault(mc, object, a.selector)) return f;
  if (object == kAudioObjectSystemObject) return system_value(mc, a, out);
  if (auto d = mc.devices.find(object); d != mc.devices.end()) {
    // A device that died can still have its entry in the map; to readers it must look the same as
    // an unknown id.
    if (!d->second.alive) return kAudioHardwareBadObjectError;
    return device_value(d->second, a, out);
  }
  if (auto p = mc.processes.find(object); p != mc.processes.end()) return process_value(p->second.running_input, p->second.pid, a, out);
  return kAudioHardwareBadObjectError;
}

// Follows the same rule as reads: a dead device counts as gone, so no new listener can be attached
// to it.
bool object_exists(const Machine& mc, AudioObjectId object) {
  if (object == kAudioObjectSystemObject || mc.processes.contains(object)) return true;
  auto d = mc.devices.find(object);
  return d != mc.devices.end() && d->second.alive;
}

// Accepts or refuses the rate at once but changes it later on the event thread, so kNoErr means
// only that the request was taken. A device at 48000 with no listed rates refuses 44100, since its
// only range runs from 48000 to 48000. The caller holds the machine's mutex.
OsStatus set_nominal_rate(Machine& mc, AudioObjectId id, detail::SimDevice& d, double rate) {
  const auto ranges = rate_ranges(d);
  const bool offered =
      std::any_of(ranges.begin(), ranges.end(), [&](const ValueRange& r) { return r.minimum <= rate && rate <= r.maximum; });
  if (!offered) return kAudioHardwareIllegalOperationError;
  // Both cases report success without a change, so no listener is told. A caller that waits for a
  // notification must be ready for none to come.
  if (rate == d.rate || !d.rate_applies) return kNoErr;
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(d.rate_delay_ms);
  // The task keeps the id and not the device reference, because the device may die or leave the
  // map during the delay. It therefore looks the device up again, under a lock of its own, as the
  // caller's lock is released by then.
  mc.events.post(due, [&mc, id, rate] {
    std::lock_guard lock(mc.m);
    auto it = mc.devices.find(id);
    if (it == mc.devices.end() || !it->second.alive) return;
    it->second.rate = rate;
    detail::notify_locked(mc, id, kAudioDevicePropertyNominalSampleRate);
  });
  return kNoErr;
}

}  // namespace

namespace sim {

// Builds the whole value just to measure it, so size and data come from the same code. Two devices
// give 8 bytes. The lock is released between the size query and the read, so a list can change in
// between.
OsStatus object_get_property_data_size(AudioObjectId object, const PropertyAddress& address, std::uint32_t* size) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  Bytes value;
  if (OsStatus s = value_of(mc, object, address, &value)) return s;
  *size = std::uint32_t(value.size());
  return kNoErr;
}

OsStatus object_get_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t* io_size,
                                  void* data) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  Bytes value;
  if (OsStatus s = value_of(mc, object, address, &value)) return s;
  // Reached only when the read itself succeeded, so a read that fails by a fault does not use up
  // one of the counted times.
  if (auto g = mc.grow_on_read.find({object, address.selector}); g != mc.grow_on_read.end() && g->second > 0) {
    // The list grew after the caller asked for its size: it fills any room.
    --g->second;
    value.resize(*io_size, 0x7F);
  }
  copy_out(value, data, io_size);
  return kNoErr;
}

OsStatus object_set_property_data(AudioObjectId object, const PropertyAddress& address, std::uint32_t size,
                                  const void* data) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  // Only living devices take writes; the system object and processes end here with the bad-object
  // status, even if a write fault is set for them.
  auto it = mc.devices.find(object);
  if (it == mc.devices.end() || !it->second.alive) return kAudioHardwareBadObjectError;
  detail::SimDevice& d = it->second;
  // Comes before the data is looked at, so a failing write leaves the device as it was and tells
  // no listener.
  if (auto f = mc.write_faults.find({object, address.selector}); f != mc.write_faults.end()) return f->second;
  switch (address.selector) {
    case kAudioDevicePropertyNominalSampleRate: {
      double rate;
      if (OsStatus s = property_in(data, size, &rate)) return s;
      return set_nominal_rate(mc, object, d, rate);
    }
    case kAudioHardwareServiceDeviceProperty_VirtualMainVolume: {
      float v;
      if (OsStatus s = property_in(data, size, &v)) return s;
      if (!d.spec.has_volume || d.spec.output_channels == 0 || address.scope != kAudioObjectPropertyScopeOutput)
        return kAudioHardwareUnknownPropertyError;
      // Written as a negated range test so that NaN, for which both comparisons are false, is
      // refused too.
      if (!(v >= 0.0f && v <= 1.0f)) return kAudioHardwareIllegalOperationError;
      // Rounds to the nearest step: with a step of 0.25, a written 0.7 is 2.8 steps, becomes 3 and
      // is stored as 0.75. Readers see the stored value, not the one they wrote.
      if (d.spec.volume_step > 0) v = std::round(v / d.spec.volume_step) * d.spec.volume_step;
      // Rounding can go past the top: with a step of 0.6, a written 1.0 becomes two steps, 1.2,
      // and is cut back to 1.0.
      d.spec.volume = std::clamp(v, 0.0f, 1.0f);
      // Sent for each accepted write, even if the volume stays the same. It names the output
      // scope, since the default argument would announce a global change.
      detail::notify_locked(mc, object, address.selector, kAudioObjectPropertyScopeOutput);
      return kNoErr;
    }
  }
  return kAudioHardwareUnknownPropertyError;
}

OsStatus object_get_text_property(AudioObjectId object, const PropertyAddress& address,
                                  std::optional<std::u16string>* out) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  if (OsStatus f = fault(mc, object, address.selector)) return f;
  if (auto d = mc.devices.find(object); d != mc.devices.end()) {
    if (!d->second.alive) return kAudioHardwareBadObjectError;
    const DeviceSpec& spec = d->second.spec;
    // The name stays UTF-16, so a lone surrogate in it reaches the caller. The uid is widened one
    // byte to one unit, which keeps ASCII text intact.
    return device_text(address.selector, spec.name, std::u16string(spec.uid.begin(), spec.uid.end()), out);
  }
  if (auto p = mc.processes.find(object); p != mc.processes.end())
    return process_text(address.selector, p->second.bundle_id, p->second.name, out);
  return no_text(object);
}

OsStatus object_add_property_listener(AudioObjectId object, const PropertyAddress& address, PropertyListenerFn fn,
                                      ListenerToken* token) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  // On failure the token is left unwritten. Tokens start at 1, so 0 in running_listener matches no
  // listener.
  if (!object_exists(mc, object)) return kAudioHardwareBadObjectError;
  *token = mc.next_token++;
  mc.listeners[*token] = detail::SimListener{object, address, std::make_shared<PropertyListenerFn>(std::move(fn))};
  return kNoErr;
}

// Once this returns on a thread other than the event thread, the handler is not running any more,
// so the caller may free what it uses. For the same reason the caller must not hold a lock that
// the handler needs, or both wait forever.
OsStatus object_remove_property_listener(AudioObjectId object, const PropertyAddress& address, ListenerToken token) {
  auto& mc = detail::machine();
  std::unique_lock lock(mc.m);
  auto it = mc.listeners.find(token);
  // The token alone is not enough: object and selector must match its registration. The scope is
  // not compared.
  if (it == mc.listeners.end() || it->second.object != object || it->second.address.selector != address.selector)
    return kAudioHardwareBadObjectError;
  // Taken out of the entry first, so that erasing the entry does not destroy the handler while the
  // mutex is held. A captured object whose destructor calls the sound system would otherwise lock
  // the same mutex again.
  std::shared_ptr<PropertyListenerFn> fn = std::move(it->second.fn);
  mc.listeners.erase(it);
  // A handler may remove itself. It then runs on the event thread, and waiting there for its own
  // end would never finish.
  if (!mc.events.on_this_thread())
    mc.listener_done.wait(lock, [&] { return mc.running_listener != token; });
  lock.unlock();
  fn.reset();  // the handler's captures go outside the lock
  return kNoErr;
}

}  // namespace sim

// Designated initializers must keep the order in which SoundObjectCalls declares its members.
const SoundObjectCalls simulated_object_calls{
    .object_get_property_data_size = sim::object_get_property_data_size,
    .object_get_property_data = sim::object_get_property_data,
    .object_set_property_data = sim::object_set_property_data,
    .object_get_text_property = sim::object_get_text_property,
    .object_add_property_listener = sim::object_add_property_listener,
    .object_remove_property_listener = sim::object_remove_property_listener,
};

namespace {

// One character from UTF-16 at `i`; none for a lone surrogate.
std::optional<char32_t> decode_at(const std::u16string& text, std::size_t i, std::size_t* units) {
  // A high surrogate needs a low one right after it. For D83D DE00 the parts are 0x3D shifted left
  // by 10, 0xF400, and 0x200; with 0x10000 added they give U+1F600. `units` is written only on
  // success.
  const char16_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      *units = 2;
      return char32_t(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
    }
    return std::nullopt;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
  *units = 1;
  return char32_t(c);
}

// The first byte's high bits tell the length, and each later byte carries six bits. U+00E9 becomes
// C3 A9 and U+20AC becomes E2 82 AC.
void append_utf8_char(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// All or nothing: the result is none if the text does not fit or holds a lone surrogate. The
// capacity includes one byte for a terminator, so "abc" needs 4; with 3 only two units are
// converted and the result is none. The check for 0 keeps the subtraction from wrapping to a huge
// limit.
std::optional<std::string> text_copy_utf8(const std::u16string& text, std::size_t capacity) {
  TextBytes all = text_get_bytes_utf8(text, 0, capacity == 0 ? 0 : capacity - 1);
  if (all.units_used != text.size()) return std::nullopt;
  return std::move(all.bytes);
}

// Converts as many whole characters as fit and stops early at a lone surrogate. `units_used`
// counts UTF-16 units from `start`, so a caller can go on at start + units_used. Zero units with
// text left means that the next character is invalid or larger than the limit.
TextBytes text_get_bytes_utf8(const std::u16string& text, std::size_t start, std::size_t max_bytes) {
  TextBytes out;
  std::size_t i = start;
  while (i < text.size()) {
    std::size_t units = 0;
    auto c = decode_at(text, i, &units);
    if (!c) break;
    std::string encoded;
    append_utf8_char(encoded, *c);
    // Tested before appending, so a character is never split. With a limit of 3, "a" followed by
    // U+20AC gives only "a", because the second needs three more bytes.
    if (out.bytes.size() + encoded.size() > max_bytes) break;
    out.bytes += encoded;
    i += units;
  }
  out.units_used = i - start;
  return out;
}

}  // namespace plappino::platform
