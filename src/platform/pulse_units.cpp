// I/O units on the sound server: an input unit records from its source, an
// output unit plays to its sink (or the default output), each through one
// stream of the server. The server calls the stream callbacks on the main
// loop's thread at the device's pace; they run the unit's callbacks there.
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/pulse_own_sound.h"
#include "platform/pulse_server.h"
#include "platform/sound_backends.h"
#include "platform/sound_values.h"
#include "platform/sound_machine_state.h"

namespace plappino::platform {
namespace pulse {
namespace {

using namespace std::chrono_literals;
// Upper limit on how long unit_start waits for its stream to become ready.
constexpr auto kStartWait = 2000ms;
// The server is asked for about this much audio per callback.
constexpr std::uint32_t kPeriodsPerSecond = 100;
// An output keeps this many periods queued: short, so a tone ends on time.
constexpr std::uint32_t kOutputPeriods = 4;

// Its properties are under units_m.
struct Unit : UnitProperties {
  // The running stream; under the loop lock.
  pa_stream* stream = nullptr;
  // Written by state_cb on the loop thread and read by the thread waiting in unit_start.
  std::atomic<int> stream_state{PA_STREAM_UNCONNECTED};

  // What the stream callbacks use, fixed while the stream runs.
  bool input = false;
  // Copied from the unit's properties at each start, so a callback set while the stream runs
  // counts from the next start.
  RenderCallback callback;
  std::uint32_t bytes_per_frame = 0;
  std::uint32_t channels = 0;
  std::uint32_t period_frames = 0;
  // The piece being delivered, for unit_render; on the loop thread only.
  const std::uint8_t* piece = nullptr;
  // Set together with piece, and only for the length of one input callback; outside it piece is
  // null and unit_render refuses.
  std::size_t piece_bytes = 0;
  AudioBufferList out_list;
};

// Guards the registry, next_unit and the units' properties. unit_render takes it on the loop
// thread, so it must not be held while waiting for the loop lock, or the two threads could block
// each other. The functions below therefore release it before they stop a stream or ask the
// server.
std::mutex units_m;
// An input thread that hangs is left behind and may dispose of its unit while
// the program ends, so the registry is never destroyed.
auto& units = *new std::map<AudioUnit, std::shared_ptr<Unit>>;
// Ids count up and are not given back on dispose, so an old id finds no unit instead of a newer
// one.
AudioUnit next_unit = 1;

// Guards the two values below. It is taken inside the loop lock, and nothing else is locked while
// it is held.
std::mutex own_sound_m;
// A count and not a flag, because several output units can play at once.
int own_sound_playing = 0;
std::chrono::steady_clock::time_point own_sound_ended_at;

// The shared pointer keeps the unit alive for the caller even if another thread disposes of it
// meanwhile.
std::shared_ptr<Unit> find_unit(AudioUnit unit) {
  std::lock_guard lock(units_m);
  auto it = units.find(unit);
  return it == units.end() ? nullptr : it->second;
}

// The server has no format for u16, so the result is empty; unit_set_property refuses such a
// format before it can reach unit_start.
std::optional<pa_sample_format_t> sample_format(DeviceFormat format) {
  switch (format) {
    case DeviceFormat::f32:
      return PA_SAMPLE_FLOAT32LE;
    case DeviceFormat::i16:
      return PA_SAMPLE_S16LE;
    case DeviceFormat::i32:
      return PA_SAMPLE_S32LE;
    case DeviceFormat::i24:
      return PA_SAMPLE_S24LE;
    case DeviceFormat::u16:
      break;
  }
  return std::nullopt;
}

void state_cb(pa_stream* s, void* self) {
  // The state is stored before the wake, so the woken thread sees the new value.
  static_cast<Unit*>(self)->stream_state.store(pa_stream_get_state(s));
  Server::get().wake();
}

// Hands what the server recorded to the input callback in pieces of at most
// one period; the callback takes each piece through unit_render.
void read_cb(pa_stream* s, std::size_t, void* self) {
  Unit& u = *static_cast<Unit*>(self);
  // For 48000 Hz mono with 2-byte samples a period is 480 frames or 960 bytes; a recorded fragment
  // of 2400 bytes then goes out as 960, 960 and 480.
  const std::size_t period_bytes = std::size_t(u.period_frames) * u.bytes_per_frame;
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // An empty buffer ends the loop without a drop, as there is no fragment to release.
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (data null) is audio the server lost: nothing to deliver.
    for (std::size_t at = 0; data && at + u.bytes_per_frame <= bytes; at += period_bytes) {
      u.piece = static_cast<const std::uint8_t*>(data) + at;
      u.piece_bytes = std::min(period_bytes, bytes - at);
      std::uint32_t flags = 0;
      const AudioTimeStamp ts{0, host_now()};
      // The callback gets no buffer, only the number of frames and bus 1; it fetches the samples
      // by calling unit_render before it returns.
      u.callback.proc(u.callback.ref, &flags, &ts, 1, std::uint32_t(u.piece_bytes / u.bytes_per_frame), nullptr);
    }
    // The piece points into the server's fragment, which the drop below releases, so it must not
    // be kept.
    u.piece = nullptr;
    u.piece_bytes = 0;
    pa_stream_drop(s);
  }
}

void write_cb(pa_stream* s, std::size_t wanted, void* self) {
  Unit& u = *static_cast<Unit*>(self);
  // The server may offer less room than wanted, so the loop goes on until less than one frame is
  // missing.
  while (wanted >= u.bytes_per_frame) {
    void* data = nullptr;
    std::size_t bytes = wanted;
    if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data) return;
    // Only whole frames are written: with 4-byte frames, 1003 bytes become 1000.
    bytes -= bytes % u.bytes_per_frame;
    // The buffer has no room for a single frame, so it is given back unwritten.
    if (bytes == 0) return (void)pa_stream_cancel_write(s);
    u.out_list.buffers[0] = AudioBuffer{u.channels, std::uint32_t(bytes), data};
    std::uint32_t flags = 0;
    const AudioTimeStamp ts{0, host_now()};
    // If the callback fails, silence is played in place of whatever is in the buffer. Zero bytes
    // are silence in each format that sample_format lets through, as they are all signed or float.
    // The full piece is written whatever size the callback leaves in out_list.
    if (u.callback.proc(u.callback.ref, &flags, &ts, 0, std::uint32_t(bytes / u.bytes_per_frame), &u.out_list) != kNoErr)
      std::memset(data, 0, bytes);
    if (pa_stream_write(s, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    wanted -= bytes;
  }
}

// Ends the unit's stream; no stream callback runs after it. With the loop lock.
void end_stream(Unit& u) {
  // Makes repeated stops harmless, for example unit_stop followed by unit_dispose, and keeps
  // own_sound_playing from being counted down twice for one stream.
  if (!u.stream) return;
  // The callbacks hold a bare pointer to the unit, so they are removed before the stream is let
  // go.
  pa_stream_set_state_callback(u.stream, nullptr, nullptr);
  pa_stream_set_read_callback(u.stream, nullptr, nullptr);
  pa_stream_set_write_callback(u.stream, nullptr, nullptr);
  pa_stream_disconnect(u.stream);
  pa_stream_unref(u.stream);
  u.stream = nullptr;
  // Counterpart of the increment in unit_start; the time marks the beginning of the tail that
  // own_sound_recent measures.
  if (!u.input) {
    std::lock_guard lock(own_sound_m);
    --own_sound_playing;
    own_sound_ended_at = std::chrono::steady_clock::now();
  }
}

// Takes the loop lock, so the caller must not hold units_m.
void stop(Unit& u) {
  auto& server = Server::get();
  Server::LoopLock lock(server);
  end_stream(u);
}

// Returns a copy, which stays usable after the read has ended; empty for an unknown id.
std::optional<Device> device_of(AudioObjectId id) {
  return Server::get().read([&](const ServerState& st) {
    const Device* d = st.find(id);
    return d ? std::optional<Device>(*d) : std::nullopt;
  });
}

}  // namespace

// An output counts from its connection to its end, whatever its callback plays. With a tail of 250
// ms, a stream that ended 100 ms ago still counts and one that ended 300 ms ago does not.
bool own_sound_recent(std::chrono::milliseconds tail) {
  std::lock_guard lock(own_sound_m);
  return own_sound_playing > 0 || std::chrono::steady_clock::now() - own_sound_ended_at < tail;
}

OsStatus unit_new(UnitSubtype subtype, AudioUnit* unit) {
  auto u = std::make_shared<Unit>();
  u->subtype = subtype;
  // The device noted here serves for checks and for the buffer size; when started, such a unit
  // leaves the choice of sink to the server.
  if (subtype == UnitSubtype::default_output)
    u->device = Server::get().read([](const ServerState& st) { return st.default_device(false); });
  // Interleaved sound needs a single buffer, which write_cb points at the server's memory on each
  // round.
  u->out_list.buffers.resize(1);
  std::lock_guard lock(units_m);
  *unit = next_unit++;
  units[*unit] = std::move(u);
  return kNoErr;
}

// Only sets the flag that unit_start demands; the stream itself is made there.
OsStatus unit_initialize(AudioUnit unit) {
  auto u = find_unit(unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  std::lock_guard lock(units_m);
  u->initialized = true;
  return kNoErr;
}

OsStatus unit_uninitialize(AudioUnit unit) {
  auto u = find_unit(unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  stop(*u);
  std::lock_guard lock(units_m);
  u->initialized = false;
  return kNoErr;
}

OsStatus unit_dispose(AudioUnit unit) {
  auto u = find_unit(unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  // Stopping comes before erasing, because the callbacks use the unit without owning it.
  stop(*u);
  std::lock_guard lock(units_m);
  units.erase(unit);
  return kNoErr;
}

// Values set here are read by unit_start, which copies what the stream needs; a running stream is
// not changed by them.
OsStatus unit_set_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element,
                           const void* data, std::uint32_t size) {
  auto u = find_unit(unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  switch (id) {
    case kAudioOutputUnitProperty_EnableIO: {
      std::uint32_t on = 0;
      if (OsStatus s = unit_value_in(data, size, &on)) return s;
      std::lock_guard lock(units_m);
      if (u->subtype != UnitSubtype::hal_output) return kAudioUnitErrInvalidProperty;
      // Element 1 is the input side and element 0 the output side. A request for the output side
      // is accepted without effect, since a unit plays exactly when its input is not enabled.
      if (scope == kAudioUnitScope_Input && element == 1) u->input_enabled = on != 0;
      else if (!(scope == kAudioUnitScope_Output && element == 0)) return kAudioUnitErrInvalidProperty;
      return kNoErr;
    }
    case kAudioOutputUnitProperty_CurrentDevice: {
      AudioObjectId device = 0;
      if (OsStatus s = unit_value_in(data, size, &device)) return s;
      // Asks the server before units_m is taken.
      if (!device_of(device)) return kAudioHardwareBadDeviceError;
      std::lock_guard lock(units_m);
      u->device = device;
      return kNoErr;
    }
    case kAudioUnitProperty_StreamFormat: {
      StreamDescription d;
      if (OsStatus s = unit_value_in(data, size, &d)) return s;
      const auto format = detail::format_of(d);
      // unit_start relies on these checks: it unwraps the sample format without testing it and
      // narrows the channel count to 8 bits.
      if (!format || !sample_format(*format) || d.channels_per_frame == 0 || d.channels_per_frame > PA_CHANNELS_MAX ||
          !(d.sample_rate >= 1 && d.sample_rate <= PA_RATE_MAX))
        return kAudioUnitErrInvalidPropertyValue;
      std::lock_guard lock(units_m);
      // The formats are those on the program's side of the unit: what comes out of the input
      // element and what goes into the output element.
      if (scope == kAudioUnitScope_Output && element == 1) u->input_side_format = d;
      else if (scope == kAudioUnitScope_Input && element == 0) u->output_side_format = d;
      else return kAudioUnitErrInvalidProperty;
      return kNoErr;
    }
    case kAudioOutputUnitProperty_SetInputCallback: {
      // The lock covers the whole copy, so a start on another thread cannot pair a new function
      // with an old reference.
      std::lock_guard lock(units_m);
      return unit_value_in(data, size, &u->input_callback);
    }
    case kAudioUnitProperty_SetRenderCallback: {
      std::lock_guard lock(units_m);
      return unit_value_in(data, size, &u->render_callback);
    }
  }
  return kAudioUnitErrInvalidProperty;
}

OsStatus unit_get_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                           std::uint32_t* io_size) {
  auto u = find_unit(unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  AudioObjectId device = 0;
  {
    std::lock_guard lock(units_m);
    // The stream format belongs to the unit and is answered without a device; the other properties
    // need one the server knows.
    if (id == kAudioUnitProperty_StreamFormat)
      return unit_side_format_out(*u, scope, element, data, io_size);
    device = u->device;
  }
  const auto d = device_of(device);
  if (!d) return kAudioUnitErrNoConnection;
  if (id == kAudioDevicePropertyBufferFrameSizeRange) return unit_value_out(ValueRange{32, 8192}, data, io_size);
  // The frames of one period at the device's rate, at least 32: 44100 Hz gives 441.
  if (id == kAudioDevicePropertyBufferFrameSize)
    return unit_value_out(std::max<std::uint32_t>(d->rate / kPeriodsPerSecond, 32), data, io_size);
  return kAudioUnitErrInvalidProperty;
}

OsStatus unit_start(AudioUnit unit) {
  auto u = find_unit(unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  auto& server = Server::get();
  std::optional<StreamDescription> format;
  AudioObjectId device = 0;
  bool follow_default = false;
  {
    Server::LoopLock lock(server);
    // A running unit is left alone. This comes before the fields below are written, as the
    // callbacks of a running stream read them.
    if (u->stream) return kNoErr;
  }
  {
    std::lock_guard lock(units_m);
    if (!u->initialized) return kAudioUnitErrUninitialized;
    u->input = u->input_enabled;
    u->callback = u->input ? u->input_callback : u->render_callback;
    format = u->input ? u->input_side_format : u->output_side_format;
    device = u->device;
    follow_default = u->subtype == UnitSubtype::default_output;
  }
  const auto d = device_of(device);
  // A unit recording from an output device or playing to an input device is refused.
  if (!d || d->input != u->input) return kAudioHardwareBadDeviceError;
  if (!format || !u->callback.proc) return kAudioUnitErrNoConnection;

  pa_sample_spec spec;
  spec.format = *sample_format(*detail::format_of(*format));
  spec.rate = std::uint32_t(format->sample_rate);
  spec.channels = std::uint8_t(format->channels_per_frame);
  pa_channel_map map;
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  u->bytes_per_frame = std::uint32_t(pa_frame_size(&spec));
  u->channels = spec.channels;
  // At least one frame: a rate below 100 would otherwise give a period of 0, and the loop in
  // read_cb would never advance.
  u->period_frames = std::max<std::uint32_t>(spec.rate / kPeriodsPerSecond, 1);
  const std::uint32_t period_bytes = u->period_frames * u->bytes_per_frame;
  {
    Server::LoopLock lock(server);
    pa_context* c = server.context();
    if (!c) return kAudioHardwareBadDeviceError;
    u->stream = pa_stream_new(c, u->input ? "Mikrofon" : "Signalton", &spec, &map);
    if (!u->stream) return kAudioHardwareUnspecifiedError;
    // An earlier run may have left the state at ready, which would end the wait below at once.
    u->stream_state.store(PA_STREAM_UNCONNECTED);
    pa_stream_set_state_callback(u->stream, state_cb, u.get());
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(-1);
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    int connected = 0;
    if (u->input) {
      attr.fragsize = period_bytes;
      pa_stream_set_read_callback(u->stream, read_cb, u.get());
      // Bound to this source: a recording follows another device only by
      // being started again on it.
      connected = pa_stream_connect_record(u->stream, d->name.c_str(), &attr,
                                           pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
    } else {
      // Four periods are about 40 ms: at 48000 Hz with 8-byte frames, 480 * 8 * 4 = 15360 bytes.
      attr.tlength = period_bytes * kOutputPeriods;
      pa_stream_set_write_callback(u->stream, write_cb, u.get());
      // A null name lets the server pick its default sink.
      connected = pa_stream_connect_playback(u->stream, follow_default ? nullptr : d->name.c_str(), &attr,
                                             PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
      std::lock_guard own(own_sound_m);
      // Counted even if the connection was refused, because end_stream below counts down for each
      // output stream it ends.
      ++own_sound_playing;
    }
    if (connected < 0) {
      end_stream(*u);
      return kAudioHardwareUnspecifiedError;
    }
  }
  // Waits after the block above has released the loop lock; state_cb wakes it on each change of
  // state.
  server.wait_until(
      [&] {
        const int s = u->stream_state.load();
        return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
      },
      kStartWait);
  if (u->stream_state.load() == PA_STREAM_READY) return kNoErr;
  // A stream that failed or did not become ready in time is removed, so the next start begins
  // anew.
  stop(*u);
  return kAudioHardwareBadDeviceError;
}

// The unit stays initialized and keeps its properties, so it can be started again.
OsStatus unit_stop(AudioUnit unit) {
  auto u = find_unit(unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  stop(*u);
  return kNoErr;
}

OsStatus unit_render(AudioUnit unit, std::uint32_t*, const AudioTimeStamp*, std::uint32_t bus, std::uint32_t frames,
                     AudioBufferList* data) {
  auto u = find_unit(unit);
  if (!u || !data || data->buffers.empty()) return kAudioUnitErrInvalidProperty;
  if (bus != 1 || !u->input || !u->piece) return kAudioUnitErrNoConnection;
  AudioBuffer& out = data->buffers[0];
  // Copies the smallest of what was asked for, what the piece holds and the whole frames that fit
  // the caller's buffer. With 2-byte frames, 480 frames asked, a piece of 480 bytes and room for
  // 1001, the limits are 960, 480 and 1000, so 480 bytes are copied. The position does not
  // advance: a second call within the same callback gets the same samples.
  const std::size_t n = std::min<std::size_t>({std::size_t(frames) * u->bytes_per_frame, u->piece_bytes,
                                               out.byte_size - out.byte_size % u->bytes_per_frame});
  std::memcpy(out.data, u->piece, n);
  // Tells the caller how much was really copied.
  out.byte_size = std::uint32_t(n);
  return kNoErr;
}

// The server's streams are timed in nanoseconds of the monotonic clock.
bool host_time_base(std::uint32_t* numer, std::uint32_t* denom) {
  *numer = 1;
  *denom = 1;
  return true;
}

}  // namespace pulse

const SoundUnitCalls pulse_unit_calls{
    .unit_new = pulse::unit_new,
    .unit_initialize = pulse::unit_initialize,
    .unit_uninitialize = pulse::unit_uninitialize,
    .unit_dispose = pulse::unit_dispose,
    .unit_set_property = pulse::unit_set_property,
    .unit_get_property = pulse::unit_get_property,
    .unit_start = pulse::unit_start,
    .unit_stop = pulse::unit_stop,
    .unit_render = pulse::unit_render,
    .host_time_base = pulse::host_time_base,
};

}  // namespace plappino::platform
