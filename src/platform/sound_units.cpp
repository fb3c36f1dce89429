// I/O units of the simulated sound system: each started unit has its own
// thread that runs one I/O cycle per device buffer at the machine's pace
// (real time unless a test speeds it up).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/sound_machine_state.h"
#include "platform/sound_backends.h"
#include "platform/sound_values.h"
#include "platform/sound_system.h"

namespace plappino::platform {
namespace {

using detail::Machine;
using detail::SimUnit;
using Clock = std::chrono::steady_clock;

// Keeps a runaway output from filling memory: about ten minutes of stereo at 48 kHz.
constexpr std::size_t kMaxPlayedSamples = 48000u * 2u * 600u;

// Call with the machine's lock held. An unknown or disposed id gives a null pointer, which the
// unit calls report as kAudioUnitErrInvalidProperty. The returned shared pointer keeps the unit
// alive even while stop_unit has let go of the lock.
std::shared_ptr<SimUnit> find_unit(Machine& mc, AudioUnit unit) {
  auto it = mc.units.find(unit);
  return it == mc.units.end() ? nullptr : it->second;
}

// Scales a sample with full scale at 1.0 and writes it at `at`, which needs format_width bytes of
// room but no alignment, since the bytes are copied. Integer formats clamp before the cast,
// because converting an out-of-range value is undefined, and the cast then drops the fraction.
void write_sample(DeviceFormat format, float v, std::uint8_t* at) {
  switch (format) {
    case DeviceFormat::f32:
      std::memcpy(at, &v, 4);
      return;
    case DeviceFormat::i16: {
      // 0.5 becomes 16384 and -1.0 becomes -32768; 1.0 would give 32768, one past the top, and is
      // held at 32767.
      const auto x = std::int16_t(std::clamp(double(v) * 32768.0, -32768.0, 32767.0));
      std::memcpy(at, &x, 2);
      return;
    }
    case DeviceFormat::i32: {
      // The scaling is done in double because a float cannot represent 2147483647 exactly.
      const auto x = std::int32_t(std::clamp(double(v) * 2147483648.0, -2147483648.0, 2147483647.0));
      std::memcpy(at, &x, 4);
      return;
    }
    case DeviceFormat::u16: {
      // Unsigned samples are centred on 32768: silence writes 32768, -1.0 writes 0 and 1.0 is
      // clamped to 65535.
      const auto x = std::uint16_t(std::clamp(double(v) * 32768.0 + 32768.0, 0.0, 65535.0));
      std::memcpy(at, &x, 2);
      return;
    }
    case DeviceFormat::i24: {
      const auto x = std::int32_t(std::clamp(double(v) * 8388608.0, -8388608.0, 8388607.0));
      // The clamped value fits in 24 bits, so on a little-endian machine the first three bytes
      // hold all of it, sign included.
      std::memcpy(at, &x, 3);
      return;
    }
  }
}

float read_sample(DeviceFormat format, const std::uint8_t* at) {
  switch (format) {
    case DeviceFormat::f32: {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
    case DeviceFormat::i16: {
      std::int16_t x;
      std::memcpy(&x, at, 2);
      return float(x) / 32768.0f;
    }
    case DeviceFormat::i32: {
      std::int32_t x;
      std::memcpy(&x, at, 4);
      // Divides in double and narrows once at the end, so rounding to float happens only on the
      // result.
      return float(double(x) / 2147483648.0);
    }
    case DeviceFormat::u16: {
      std::uint16_t x;
      std::memcpy(&x, at, 2);
      return (float(x) - 32768.0f) / 32768.0f;
    }
    case DeviceFormat::i24:
      return 0;
  }
  return 0;
}

// Runs one output cycle: asks the render callback for a buffer and keeps
// what it wrote as what the device played.
void output_cycle(Machine& mc, RenderCallback cb, StreamDescription format,
                  std::uint32_t frames, std::size_t played_index, AudioObjectId device) {
  const auto fmt = detail::format_of(format);
  if (!fmt || !cb.proc) return;
  const std::uint32_t bytes = frames * format.bytes_per_frame;
  std::vector<std::uint8_t> data(bytes);
  AudioBufferList list;
  list.buffers.push_back(AudioBuffer{format.channels_per_frame, bytes, data.data()});
  std::uint32_t flags = 0;
  const AudioTimeStamp ts{0, host_now()};
  // The callback runs without the machine's lock, so it may itself make unit calls that take that
  // lock. A failing callback drops the whole cycle: nothing is recorded, not even silence. On
  // success, bytes the callback left untouched are recorded as the zeros they started as.
  if (cb.proc(cb.ref, &flags, &ts, 0, frames, &list) != kNoErr) return;
  const std::uint32_t width = detail::format_width(*fmt);
  std::lock_guard lock(mc.m);
  // The device is looked up again because it may have gone while the lock was free during the
  // callback.
  auto it = mc.devices.find(device);
  if (it == mc.devices.end() || played_index >= it->second.played.size()) return;
  auto& out = it->second.played[played_index].samples;
  // Steps through single samples, not frames, so channels stay interleaved in the record. The cap
  // of 57,600,000 samples counts all channels of one played stream; later samples are dropped
  // while the unit keeps running.
  for (std::uint32_t at = 0; at + width <= bytes && out.size() < kMaxPlayedSamples; at += width)
    out.push_back(read_sample(*fmt, data.data() + at));
}

// Notes that an output unit stopped playing. Call with the machine's lock held.
void mark_stopped(Machine& mc, AudioObjectId device, std::size_t played_index) {
  auto it = mc.devices.find(device);
  // An input unit, or an output unit stopped before its first live cycle, still has the index
  // SIZE_MAX and fails this bounds check, so nothing is marked.
  if (it != mc.devices.end() && played_index < it->second.played.size())
    it->second.played[played_index].running = false;
}

// Each cycle copies the unit's and device's settings under the lock, calls the callback unlocked,
// then sleeps until the next deadline or a stop request. Holding the unit by shared pointer keeps
// it valid even when its own callback disposes of it.
void io_thread(Machine& mc, std::shared_ptr<SimUnit> u) {
  auto next = Clock::now();
  std::size_t played_index = SIZE_MAX;
  for (;;) {
    RenderCallback cb;
    StreamDescription format;
    std::uint32_t frames = 0;
    std::uint32_t delivered = 0;  // input frames this cycle: fewer at the end of a `once` signal
    bool played_out = false;      // a `once` signal has ended: the input delivers nothing more
    double rate = 48000;
    double pace = 1;
    bool alive = false;
    bool is_input = false;
    AudioObjectId device = 0;
    {
      std::unique_lock lock(mc.m);
      if (u->stop_requested) return mark_stopped(mc, u->device, played_index);
      device = u->device;
      auto it = mc.devices.find(device);
      alive = it != mc.devices.end() && it->second.alive;
      pace = mc.pace;
      if (alive) {
        frames = it->second.spec.buffer_frames;
        const auto left = it->second.source.frames_left();
        // No value from frames_left means an endless signal, so a full buffer is delivered. With
        // 480-frame buffers and 100 frames left, the callback is offered 100; once 0 are left, it
        // is no longer called, though the thread keeps its pace until stopped.
        delivered = left ? std::uint32_t(std::min<std::uint64_t>(frames, *left)) : frames;
        played_out = left == 0u;
        // The fallback to 48000 keeps the cycle length below from dividing by zero or going
        // negative.
        rate = it->second.rate > 0 ? it->second.rate : 48000;
        is_input = u->input_enabled;
        cb = is_input ? u->input_callback : u->render_callback;
        if (!is_input && u->output_side_format) {
          format = *u->output_side_format;
          // Registers one played stream per thread run, on the first live output cycle, so a stop
          // and restart begins a new record. The format noted is the one in force at that moment.
          // An index is kept because other units may append streams to the same device.
          if (played_index == SIZE_MAX) {
            PlayedStream p;
            p.unit = 0;
            p.channels = std::uint16_t(format.channels_per_frame);
            p.format = detail::format_of(format).value_or(DeviceFormat::f32);
            p.rate = format.sample_rate;
            p.running = true;
            // The unit does not carry its own id here, so it is found by searching the map for the
            // same object; the id stays 0 if the unit is no longer in the map.
            for (auto& [id, unit] : mc.units)
              if (unit == u) p.unit = id;
            it->second.played.push_back(std::move(p));
            played_index = it->second.played.size() - 1;
          }
        }
      }
    }
    if (alive && cb.proc) {
      if (is_input) {
        std::uint32_t flags = 0;
        const AudioTimeStamp ts{0, host_now()};
        // Input callbacks get bus 1 and no buffer: they fetch the samples themselves through
        // unit_render, which takes the machine's lock and would deadlock if it were held here.
        if (!played_out) cb.proc(cb.ref, &flags, &ts, 1, delivered, nullptr);
      } else {
        output_cycle(mc, cb, format, frames, played_index, device);
      }
    }
    // A dead device's unit idles until it is stopped; a zero-frame cycle
    // still takes a millisecond so the loop never spins.
    const double seconds = !alive ? 0.005 : frames == 0 ? 0.001 : double(frames) / rate / pace;
    // Deadlines add up from the previous deadline, not from the current time, so callback time
    // causes no drift. 480 frames at 48000 and pace 1 give 10 ms, at pace 2 give 5 ms. After a
    // slow callback the following waits end at once until the thread has caught up.
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock lock(mc.m);
    // The condition variable is shared across the machine, so the predicate ignores wake-ups meant
    // for others and lets only this unit's stop request cut the wait short.
    mc.listener_done.wait_until(lock, next, [&] { return u->stop_requested; });
    if (u->stop_requested) return mark_stopped(mc, device, played_index);
  }
}

// Stops the unit's thread; from the thread itself only asks it to stop.
void stop_unit(Machine& mc, const std::shared_ptr<SimUnit>& u, std::unique_lock<std::mutex>& lock) {
  if (!u->running) return;
  u->running = false;
  u->stop_requested = true;
  mc.listener_done.notify_all();
  // A callback may stop its own unit. A thread cannot join itself, so it is detached and leaves
  // its loop once the callback has returned.
  if (u->thread.get_id() == std::this_thread::get_id()) {
    u->thread.detach();
    return;
  }
  std::thread t = std::move(u->thread);
  // The loop needs this lock to see the stop request, so joining with it held would never finish.
  lock.unlock();
  if (t.joinable()) t.join();
  lock.lock();
}

}  // namespace

namespace sim {

OsStatus unit_new(UnitSubtype subtype, AudioUnit* unit) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto u = std::make_shared<SimUnit>();
  u->subtype = subtype;
  // The default device is read once, at creation. A hal_output unit is not given a device here and
  // gets one through CurrentDevice.
  if (subtype == UnitSubtype::default_output) u->device = mc.default_output;
  *unit = mc.next_unit++;
  mc.units[*unit] = std::move(u);
  return kNoErr;
}

OsStatus unit_initialize(AudioUnit unit) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto u = find_unit(mc, unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  u->initialized = true;
  return kNoErr;
}

OsStatus unit_uninitialize(AudioUnit unit) {
  auto& mc = detail::machine();
  std::unique_lock lock(mc.m);
  auto u = find_unit(mc, unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  // The thread is stopped before the flag is cleared, so no cycle runs on an uninitialized unit.
  // unit_start then refuses until unit_initialize is called again.
  stop_unit(mc, u, lock);
  u->initialized = false;
  return kNoErr;
}

OsStatus unit_dispose(AudioUnit unit) {
  auto& mc = detail::machine();
  std::unique_lock lock(mc.m);
  auto u = find_unit(mc, unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  stop_unit(mc, u, lock);
  mc.units.erase(unit);
  return kNoErr;
}

OsStatus unit_set_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element,
                           const void* data, std::uint32_t size) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto u = find_unit(mc, unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  switch (id) {
    case kAudioOutputUnitProperty_EnableIO: {
      std::uint32_t on = 0;
      if (OsStatus s = unit_value_in(data, size, &on)) return s;
      if (u->subtype != UnitSubtype::hal_output) return kAudioUnitErrInvalidProperty;
      // Element 1 is the input side and element 0 the output side. If both are enabled, the I/O
      // thread runs the unit as input.
      if (scope == kAudioUnitScope_Input && element == 1) u->input_enabled = on != 0;
      else if (scope == kAudioUnitScope_Output && element == 0) u->output_enabled = on != 0;
      else return kAudioUnitErrInvalidProperty;
      return kNoErr;
    }
    case kAudioOutputUnitProperty_CurrentDevice: {
      AudioObjectId device = 0;
      if (OsStatus s = unit_value_in(data, size, &device)) return s;
      auto it = mc.devices.find(device);
      // A missing or dead device is refused and the unit keeps the one it had.
      if (it == mc.devices.end() || !it->second.alive) return kAudioHardwareBadDeviceError;
      u->device = device;
      return kNoErr;
    }
    case kAudioUnitProperty_StreamFormat: {
      StreamDescription d;
      if (OsStatus s = unit_value_in(data, size, &d)) return s;
      // Only formats that format_of recognises are stored, which lets unit_render dereference its
      // result without a check.
      if (!detail::format_of(d) || d.channels_per_frame == 0) return kAudioUnitErrInvalidPropertyValue;
      if (scope == kAudioUnitScope_Output && element == 1) {
        // The input side runs at the device's rate: the unit converts no rate.
        auto it = mc.devices.find(u->device);
        // The current device must be set before this format. The rates are compared exactly: on a
        // 48000 device a 44100 format is refused.
        if (it == mc.devices.end() || it->second.rate != d.sample_rate) return kAudioUnitErrInvalidPropertyValue;
        u->input_side_format = d;
      } else if (scope == kAudioUnitScope_Input && element == 0) {
        u->output_side_format = d;
      } else {
        return kAudioUnitErrInvalidProperty;
      }
      return kNoErr;
    }
    case kAudioOutputUnitProperty_SetInputCallback:
      return unit_value_in(data, size, &u->input_callback);
    case kAudioUnitProperty_SetRenderCallback:
      return unit_value_in(data, size, &u->render_callback);
  }
  return kAudioUnitErrInvalidProperty;
}

OsStatus unit_get_property(AudioUnit unit, std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                           std::uint32_t* io_size) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto u = find_unit(mc, unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  // Answered before the device lookup, so the format can be read even when the unit has no live
  // device.
  if (id == kAudioUnitProperty_StreamFormat)
    return unit_side_format_out(*u, scope, element, data, io_size);
  auto it = mc.devices.find(u->device);
  if (it == mc.devices.end() || !it->second.alive) return kAudioUnitErrNoConnection;
  // A fault entered for this device and property replaces the value with its status code.
  if (auto f = mc.faults.find({u->device, id}); f != mc.faults.end()) return f->second;
  if (id == kAudioDevicePropertyBufferFrameSizeRange) return unit_value_out(it->second.spec.buffer_frame_range, data, io_size);
  if (id == kAudioDevicePropertyBufferFrameSize) return unit_value_out(it->second.spec.buffer_frames, data, io_size);
  return kAudioUnitErrInvalidProperty;
}

OsStatus unit_start(AudioUnit unit) {
  auto& mc = detail::machine();
  std::unique_lock lock(mc.m);
  auto u = find_unit(mc, unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  if (!u->initialized) return kAudioUnitErrUninitialized;
  if (u->running) return kNoErr;
  auto it = mc.devices.find(u->device);
  if (it == mc.devices.end() || !it->second.alive) return kAudioHardwareBadDeviceError;
  // Only the side that will run is checked: an input unit needs its client format and input
  // callback, any other unit its output format and render callback.
  const bool ready = u->input_enabled ? (u->input_side_format && u->input_callback.proc)
                                      : (u->output_side_format && u->render_callback.proc);
  if (!ready) return kAudioUnitErrNoConnection;
  // Assigning over a joinable std::thread terminates the program, so a leftover thread is joined
  // first, with the lock free because its loop needs it to end.
  if (u->thread.joinable()) {
    std::thread old = std::move(u->thread);
    lock.unlock();
    old.join();
    lock.lock();
  }
  // Cleared before the thread starts; a request left from the last stop would end the new loop in
  // its first cycle.
  u->stop_requested = false;
  u->running = true;
  u->thread = std::thread(io_thread, std::ref(mc), u);
  return kNoErr;
}

OsStatus unit_stop(AudioUnit unit) {
  auto& mc = detail::machine();
  std::unique_lock lock(mc.m);
  auto u = find_unit(mc, unit);
  if (!u) return kAudioUnitErrInvalidProperty;
  stop_unit(mc, u, lock);
  return kNoErr;
}

OsStatus unit_render(AudioUnit unit, std::uint32_t* action_flags, const AudioTimeStamp* time_stamp, std::uint32_t bus,
                     std::uint32_t frames, AudioBufferList* data) {
  (void)action_flags;
  (void)time_stamp;
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto u = find_unit(mc, unit);
  if (!u || !data || data->buffers.empty()) return kAudioUnitErrInvalidProperty;
  if (bus != 1 || !u->input_enabled || !u->input_side_format) return kAudioUnitErrNoConnection;
  auto it = mc.devices.find(u->device);
  if (it == mc.devices.end() || !it->second.alive) return kAudioHardwareBadDeviceError;
  const StreamDescription& f = *u->input_side_format;
  const DeviceFormat format = *detail::format_of(f);
  const std::uint32_t width = detail::format_width(format);
  AudioBuffer& out = data->buffers[0];
  // The buffer's byte_size is read as its capacity. With 1920 bytes and 8 bytes per frame, 240
  // frames fit, so a request for 480 yields 240 and still returns kNoErr.
  const std::uint32_t fit = f.bytes_per_frame ? out.byte_size / f.bytes_per_frame : 0;
  const std::uint32_t n = std::min(frames, fit);
  auto* bytes = static_cast<std::uint8_t*>(out.data);
  auto& dev = it->second;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t c = 0; c < f.channels_per_frame; ++c)
      write_sample(format, dev.source.value(std::uint16_t(c), dev.rate), bytes + (i * f.channels_per_frame + c) * width);
    // The signal moves on once per frame, after every channel was read, so all channels of a frame
    // come from the same position. This is also what uses up a `once` signal.
    dev.source.advance();
  }
  // The size now tells how much was written. A caller reusing the buffer must restore its full
  // size first, or a short read limits the next one as well.
  out.byte_size = n * f.bytes_per_frame;
  return kNoErr;
}

bool host_time_base(std::uint32_t* numer, std::uint32_t* denom) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  // Lets a test exercise the failure path; the outputs are then left untouched. Otherwise the 1/1
  // ratio says that host ticks are nanoseconds.
  if (mc.host_time_fails) return false;
  *numer = 1;
  *denom = 1;
  return true;
}

}  // namespace sim

// Designated initializers must follow the member order of SoundUnitCalls, so a new call has to be
// placed here where the struct declares it.
const SoundUnitCalls simulated_unit_calls{
    .unit_new = sim::unit_new,
    .unit_initialize = sim::unit_initialize,
    .unit_uninitialize = sim::unit_uninitialize,
    .unit_dispose = sim::unit_dispose,
    .unit_set_property = sim::unit_set_property,
    .unit_get_property = sim::unit_get_property,
    .unit_start = sim::unit_start,
    .unit_stop = sim::unit_stop,
    .unit_render = sim::unit_render,
    .host_time_base = sim::host_time_base,
};

}  // namespace plappino::platform
