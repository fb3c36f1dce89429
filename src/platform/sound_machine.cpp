/*
 * Holds the simulated sound system: its devices, processes, lid, system audio and planned faults,
 * filled from a JSON description or with a built-in microphone and speakers. The functions tests
 * call fetch the one shared machine, take its mutex and often pass on to helpers ending in
 * _locked, which expect that mutex to be held. Changes are announced by posting events, and the
 * listeners run later without the mutex. Whatever replaces the whole contents stops the running
 * units first, before it takes the mutex, because their threads are joined.
 */
#include "platform/sound_machine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/unicode.h"
#include "base/whole_file.h"
#include "platform/screen_capture.h"
#include "platform/sound_machine_state.h"

namespace plappino::platform {
namespace detail {

namespace {

// Runs from the event queue, some time after the change was announced. It looks the listener up by
// its token because it may have been removed in between.
void run_listener(Machine& mc, ListenerToken token, AudioObjectId object, PropertyAddress address) {
  std::unique_lock lock(mc.m);
  auto it = mc.listeners.find(token);
  if (it == mc.listeners.end()) return;
  // A second owner of the handler: a removal during the call cannot destroy the function while it
  // runs.
  auto fn = it->second.fn;
  mc.running_listener = token;
  // The handler may call back into the sound system, which takes this mutex.
  lock.unlock();
  (*fn)(object, address);
  fn.reset();  // a removed listener's handler is freed outside the lock
  lock.lock();
  // Cleared only after our share of the handler is released, so a waiter on listener_done that
  // sees 0 knows that the handler is no longer in use here.
  mc.running_listener = 0;
  mc.listener_done.notify_all();
}

}  // namespace

// The caller holds the mutex. Nothing is called from here, only posted, so a handler cannot run in
// the middle of a change.
void notify_locked(Machine& mc, AudioObjectId object, std::uint32_t selector, std::uint32_t scope) {
  for (const auto& [token, l] : mc.listeners) {
    if (l.object != object || l.address.selector != selector) continue;
    // The global scope on either side matches everything: a global change reaches a listener for
    // output, while an output change passes over a listener for input.
    if (l.address.scope != kAudioObjectPropertyScopeGlobal && scope != kAudioObjectPropertyScopeGlobal &&
        l.address.scope != scope)
      continue;
    const PropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    // Takes the token along instead of the handler, so a listener removed before the event runs is
    // skipped.
    mc.events.post(std::chrono::steady_clock::now(),
                   [&mc, token, object, address] { run_listener(mc, token, object, address); });
  }
}

// Bytes per sample. The 24-bit format is packed, so it takes three bytes and not four.
std::uint32_t format_width(DeviceFormat format) {
  switch (format) {
    case DeviceFormat::f32:
    case DeviceFormat::i32:
      return 4;
    case DeviceFormat::i16:
    case DeviceFormat::u16:
      return 2;
    case DeviceFormat::i24:
      return 3;
  }
  return 4;
}

// Builds the description of interleaved samples. Two channels of i24 give 3 * 2 = 6 bytes per
// frame and 24 bits per channel.
StreamDescription describe(DeviceFormat format, double rate, std::uint16_t channels) {
  StreamDescription d;
  d.sample_rate = rate;
  d.format_id = kAudioFormatLinearPCM;
  switch (format) {
    case DeviceFormat::f32:
      d.format_flags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
      break;
    case DeviceFormat::i16:
    case DeviceFormat::i32:
    case DeviceFormat::i24:
      d.format_flags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
      break;
    case DeviceFormat::u16:
      // Carries neither the float nor the signed flag; format_of recognizes unsigned samples by
      // that.
      d.format_flags = kAudioFormatFlagIsPacked;
      break;
  }
  const std::uint32_t width = format_width(format);
  // Uncompressed sound has one frame per packet, which is why both byte counts below are equal.
  d.frames_per_packet = 1;
  d.channels_per_frame = channels;
  d.bytes_per_frame = d.bytes_per_packet = width * channels;
  d.bits_per_channel = width * 8;
  return d;
}

// The way back from describe. It looks only at the format id, the float and signed flags and the
// bits per channel; rate, channel count and packing are not checked.
std::optional<DeviceFormat> format_of(const StreamDescription& d) {
  if (d.format_id != kAudioFormatLinearPCM) return std::nullopt;
  const bool is_float = d.format_flags & kAudioFormatFlagIsFloat;
  const bool is_signed = d.format_flags & kAudioFormatFlagIsSignedInteger;
  if (is_float && d.bits_per_channel == 32) return DeviceFormat::f32;
  // Other float widths, such as 64 bits, must stop here, or the integer tests below could take
  // them for something else.
  if (is_float) return std::nullopt;
  if (is_signed && d.bits_per_channel == 16) return DeviceFormat::i16;
  if (is_signed && d.bits_per_channel == 32) return DeviceFormat::i32;
  if (is_signed && d.bits_per_channel == 24) return DeviceFormat::i24;
  if (!is_signed && d.bits_per_channel == 16) return DeviceFormat::u16;
  return std::nullopt;
}

}  // namespace detail

namespace sound_machine {
namespace {

using detail::Machine;

DeviceSpec builtin_microphone() {
  DeviceSpec mic;
  mic.name = u"MacBook Pro-Mikrofon";
  mic.uid = "BuiltInMicrophoneDevice";
  mic.input_channels = 1;
  mic.has_volume = false;
  return mic;
}

DeviceSpec builtin_speakers() {
  DeviceSpec out;
  out.name = u"MacBook Pro-Lautsprecher";
  out.uid = "BuiltInSpeakerDevice";
  out.output_channels = 2;
  out.volume = 0.5f;
  return out;
}

// The caller holds the mutex. The new device does not become a default by itself; callers set
// that.
AudioObjectId add_device_locked(Machine& mc, const DeviceSpec& spec) {
  // The counter is shared with the processes and is not set back on a clear, so an old id does not
  // come to name a new object.
  const AudioObjectId id = mc.next_object++;
  detail::SimDevice& d = mc.devices[id];
  d.spec = spec;
  d.rate = spec.nominal_rate;
  // A signal that cannot be loaded is reported, but the device is still added and plays silence.
  if (auto set = d.source.set(spec.input); !set) std::cerr << set.error() << "\n";
  mc.device_order.push_back(id);
  detail::notify_locked(mc, kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  return id;
}

// Stops every running unit; their threads end outside the machine's lock.
void stop_all_units(Machine& mc) {
  // Shared ownership keeps each unit alive through the loop, even if it leaves the machine's table
  // meanwhile.
  std::vector<std::shared_ptr<detail::SimUnit>> units;
  {
    std::lock_guard lock(mc.m);
    for (auto& [id, u] : mc.units) units.push_back(u);
  }
  for (auto& u : units) {
    std::thread t;
    {
      std::lock_guard lock(mc.m);
      u->stop_requested = true;
      u->running = false;
      // Moving the thread out under the mutex leaves the unit without one, so nobody else can join
      // it too.
      t = std::move(u->thread);
      mc.listener_done.notify_all();
    }
    // Joined without the mutex, since the thread may need it to finish. A unit without a running
    // thread has nothing to join.
    if (t.joinable()) t.join();
  }
}

// Leaves the machine without devices or processes. Listeners, units, the id counter and the count
// of running captures stay, and no listener is told.
void clear_locked(Machine& mc) {
  mc.devices.clear();
  mc.device_order.clear();
  // 0 stands for no default device.
  mc.default_input = mc.default_output = 0;
  mc.processes.clear();
  mc.process_order.clear();
  mc.lid = LidState::open;
  mc.system_audio = SystemAudioSpec{};
  // Counted up and not set to 0, so a capture that remembers the old number can notice the change.
  // fail_system_audio_capture uses the same step.
  ++mc.capture_generation;
  mc.pace = 1;
  mc.faults.clear();
  mc.write_faults.clear();
  mc.grow_on_read.clear();
  mc.host_time_fails = false;
}

void reset_locked(Machine& mc) {
  clear_locked(mc);
  mc.default_input = add_device_locked(mc, builtin_microphone());
  mc.default_output = add_device_locked(mc, builtin_speakers());
}

// Takes exactly four bytes, otherwise the code is 0: "bltn" passes, "usb" does not and would need
// a trailing blank.
std::uint32_t transport_code(const std::string& text) {
  if (text.size() != 4) return 0;
  char code[5] = {text[0], text[1], text[2], text[3], 0};
  return fourcc(code);
}

std::u16string to_u16(const std::string& utf8) {
  std::u16string out;
  for (char32_t c : to_u32(utf8)) {
    if (c >= 0x10000) {
      // Characters beyond 16 bits become a surrogate pair. U+1F3A4 less 0x10000 is 0xF3A4; its
      // upper part 0x3C gives 0xD83C, its lower ten bits 0x3A4 give 0xDFA4.
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

// A missing kind means silence, but an unknown one fails and with it the whole description. The
// path is only stored here; the file is read when the signal is given to a source.
Result<Signal> parse_signal(const Json& j) {
  Signal s;
  const std::string kind = get_string(j, "kind").value_or("silence");
  if (kind == "silence") s.kind = Signal::Kind::silence;
  else if (kind == "tone") s.kind = Signal::Kind::tone;
  else if (kind == "noise") s.kind = Signal::Kind::noise;
  else if (kind == "wav") s.kind = Signal::Kind::wav;
  else return fail("unbekannte Signalart: " + kind);
  s.frequency = std::clamp(get_f64(j, "frequency").value_or(440.0), 0.0, 100'000.0);
  s.amplitude = std::clamp(get_f64(j, "amplitude").value_or(0.5), 0.0, 1.0);
  s.path = get_string(j, "path").value_or("");
  return s;
}

// An unknown name falls back to f32 without an error, unlike an unknown kind of signal.
DeviceFormat parse_format(const std::string& text) {
  if (text == "i16") return DeviceFormat::i16;
  if (text == "i32") return DeviceFormat::i32;
  if (text == "u16") return DeviceFormat::u16;
  if (text == "i24") return DeviceFormat::i24;
  return DeviceFormat::f32;
}

// Clears first and then fills in place, so a failure leaves a half-filled machine behind.
// load_json_locked makes up for that with a reset.
Result<void> load_locked(Machine& mc, const Json& doc) {
  clear_locked(mc);
  const Json* devices = get_value(doc, "devices").value_or(nullptr);
  // Without a list of devices the machine has none; the built-in pair is not added here.
  if (devices && devices->is_array()) {
    for (const Json& j : *devices) {
      DeviceSpec d;
      d.name = to_u16(get_string(j, "name").value_or("Gerät"));
      d.uid = get_string(j, "uid").value_or(get_string(j, "name").value_or(""));
      d.transport = transport_code(get_string(j, "transport").value_or("bltn"));
      // Limited before the cast, because 70000 channels would wrap to 4464 in 16 bits; this way
      // they become 64.
      d.input_channels = std::uint16_t(std::min<std::uint32_t>(get_u32(j, "input").value_or(0), 64));
      d.output_channels = std::uint16_t(std::min<std::uint32_t>(get_u32(j, "output").value_or(0), 64));
      d.format = parse_format(get_string(j, "format").value_or("f32"));
      // Outside numbers are checked before they become a rate or an f32 volume.
      const double rate = get_f64(j, "rate").value_or(48000);
      // A rate outside the range becomes 48000 and is not moved to the nearest limit.
      d.nominal_rate = rate >= 1 && rate <= 1'000'000 ? rate : 48000;
      d.volume = float(std::clamp(get_f64(j, "volume").value_or(0.5), 0.0, 1.0));
      if (const Json* sig = get_value(j, "signal").value_or(nullptr)) d.input = PLAPPINO_TRY(parse_signal(*sig));
      const AudioObjectId id = add_device_locked(mc, d);
      // If several devices claim to be the default, the last one in the list wins.
      if (get_bool(j, "defaultInput").value_or(false)) mc.default_input = id;
      if (get_bool(j, "defaultOutput").value_or(false)) mc.default_output = id;
    }
  }
  const Json* processes = get_value(doc, "processes").value_or(nullptr);
  if (processes && processes->is_array()) {
    for (const Json& j : *processes) {
      ProcessSpec p;
      const std::int64_t pid = get_i64(j, "pid").value_or(0);
      // Process ids that do not fit into 32 bits, or are negative, become 0.
      p.pid = pid >= 0 && pid <= INT32_MAX ? std::int32_t(pid) : 0;
      if (auto b = get_string(j, "bundleId")) p.bundle_id = to_u16(*b);
      p.running_input = get_bool(j, "runningInput").value_or(false);
      if (auto n = get_string(j, "name")) p.name = to_u16(*n);
      const AudioObjectId id = mc.next_object++;
      mc.processes[id] = p;
      mc.process_order.push_back(id);
    }
  }
  mc.lid = get_bool(doc, "lidClosed").value_or(false) ? LidState::closed : LidState::open;
  if (const Json* sys = get_value(doc, "systemAudio").value_or(nullptr)) {
    // The permission lives in the screen capture simulator, which clear_locked does not touch; a
    // description that says nothing about it leaves it as it was.
    if (auto allowed = get_bool(*sys, "permission")) screen_capture_sim::set_allowed(*allowed);
    mc.system_audio.displays = int(std::min<std::uint32_t>(get_u32(*sys, "displays").value_or(1), 16));
    if (const Json* sig = get_value(*sys, "signal").value_or(nullptr))
      mc.system_audio.signal = PLAPPINO_TRY(parse_signal(*sig));
  }
  return {};
}

// On any failure the machine ends with the built-in devices and the reason is returned.
Result<void> load_json_locked(Machine& mc, const std::string& text) {
  auto doc = parse_strict(text);
  if (!doc) {
    reset_locked(mc);
    return fail("Die Beschreibung des Tonsystems ist kein gültiges JSON: " + doc.error().text);
  }
  auto loaded = load_locked(mc, *doc);
  if (!loaded) reset_locked(mc);
  return loaded;
}

}  // namespace

// Takes the machine as a parameter because it also runs while machine() is still constructing it;
// calling machine() from here would enter that initialization again.
Result<void> load_environment_locked(Machine& mc) {
  const char* path = std::getenv(kSoundMachineEnv);
  if (!path || !*path) {
    reset_locked(mc);
    return {};
  }
  const auto text = read_whole_file(path);
  if (!text) {
    reset_locked(mc);
    return fail(std::string("Die Beschreibung des Tonsystems ist nicht lesbar: ") + path);
  }
  return load_json_locked(mc, *text);
}

void reset() {
  auto& mc = detail::machine();
  // Must come before the lock below: stop_all_units takes the mutex itself and waits for threads.
  stop_all_units(mc);
  std::lock_guard lock(mc.m);
  reset_locked(mc);
}

void clear() {
  auto& mc = detail::machine();
  stop_all_units(mc);
  std::lock_guard lock(mc.m);
  clear_locked(mc);
}

Result<void> load_json(const std::string& text) {
  auto& mc = detail::machine();
  stop_all_units(mc);
  std::lock_guard lock(mc.m);
  return load_json_locked(mc, text);
}

Result<void> load_from_environment() {
  auto& mc = detail::machine();
  stop_all_units(mc);
  std::lock_guard lock(mc.m);
  return load_environment_locked(mc);
}

AudioObjectId add_device(const DeviceSpec& spec) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  return add_device_locked(mc, spec);
}

// The id is stored without a check. Listeners are told even when it is the same device as before.
void set_default_input(AudioObjectId device) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  mc.default_input = device;
  detail::notify_locked(mc, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice);
}

void set_default_output(AudioObjectId device) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  mc.default_output = device;
  detail::notify_locked(mc, kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
}

void set_input_signal(AudioObjectId device, const Signal& signal) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  if (auto it = mc.devices.find(device); it != mc.devices.end()) {
    it->second.spec.input = signal;
    // As with a new device, an unreadable file is only reported and the device plays silence.
    if (auto set = it->second.source.set(signal); !set) std::cerr << set.error() << "\n";
  }
}

void kill_device(AudioObjectId device) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto it = mc.devices.find(device);
  // Killing a device twice has no further effect and sends no second notice.
  if (it == mc.devices.end() || !it->second.alive) return;
  // The entry stays in the table, so its rate, volume and played streams can still be read; only
  // the ordered list loses it.
  it->second.alive = false;
  std::erase(mc.device_order, device);
  if (mc.default_input == device) mc.default_input = 0;
  if (mc.default_output == device) mc.default_output = 0;
  detail::notify_locked(mc, device, kAudioDevicePropertyDeviceIsAlive);
  detail::notify_locked(mc, kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  // A gone device's listeners are dropped after they were told.
  mc.events.post(std::chrono::steady_clock::now(), [&mc, device] {
    std::vector<std::shared_ptr<PropertyListenerFn>> dropped;
    {
      // Runs later from the event queue, when the lock of the outer function is long released.
      std::lock_guard inner(mc.m);
      for (auto it = mc.listeners.begin(); it != mc.listeners.end();) {
        if (it->second.object != device) {
          ++it;
          continue;
        }
        // Moved out instead of destroyed with the entry, because freeing a handler may run code
        // that needs the mutex.
        dropped.push_back(std::move(it->second.fn));
        it = mc.listeners.erase(it);
      }
    }
    // The handlers are freed here, outside the machine's lock.
  });
}

void set_rate_change(AudioObjectId device, std::uint32_t delay_ms, bool applies) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  if (auto it = mc.devices.find(device); it != mc.devices.end()) {
    it->second.rate_delay_ms = delay_ms;
    it->second.rate_applies = applies;
  }
}

// Gives the current rate, which starts as the nominal rate of the description; 0 for an unknown
// device.
double nominal_rate(AudioObjectId device) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto it = mc.devices.find(device);
  return it == mc.devices.end() ? 0 : it->second.rate;
}

// Empty for an unknown device as well as for a signal without end.
std::optional<std::uint64_t> input_frames_left(AudioObjectId device) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto it = mc.devices.find(device);
  return it == mc.devices.end() ? std::nullopt : it->second.source.frames_left();
}

void set_buffer_frames(AudioObjectId device, std::uint32_t frames) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  if (auto it = mc.devices.find(device); it != mc.devices.end()) it->second.spec.buffer_frames = frames;
}

void set_pace(double factor) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  // Invalid factors mean normal pace and are not moved to a limit: 0, -1, NaN and 2000 all become
  // 1.
  mc.pace = std::isfinite(factor) && factor > 0 && factor <= 1000 ? factor : 1;
}

float volume(AudioObjectId device) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto it = mc.devices.find(device);
  return it == mc.devices.end() ? 0 : it->second.spec.volume;
}

// The volume is stored as given, without the limits used when a description is loaded. Only
// listeners for the output or global scope are told.
void set_volume(AudioObjectId device, float volume) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  if (auto it = mc.devices.find(device); it != mc.devices.end()) {
    it->second.spec.volume = volume;
    detail::notify_locked(mc, device, kAudioHardwareServiceDeviceProperty_VirtualMainVolume,
                          kAudioObjectPropertyScopeOutput);
  }
}

std::vector<PlayedStream> played(AudioObjectId device) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  auto it = mc.devices.find(device);
  return it == mc.devices.end() ? std::vector<PlayedStream>{} : it->second.played;
}

// Applies to the object and selector in whatever scope, and stays until the faults or the whole
// machine are cleared. Writes have their own table below, so reading can fail while writing works,
// and the other way round.
void fail_property(AudioObjectId object, std::uint32_t selector, OsStatus status) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  mc.faults[{object, selector}] = status;
}

void fail_property_write(AudioObjectId object, std::uint32_t selector, OsStatus status) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  mc.write_faults[{object, selector}] = status;
}

void grow_list_on_read(AudioObjectId object, std::uint32_t selector, int times) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  mc.grow_on_read[{object, selector}] = times;
}

void set_host_time_base_fails(bool fails) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  mc.host_time_fails = fails;
}

// Resets the same four settings as clear_locked but leaves devices, signals and units alone.
void clear_faults() {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  mc.faults.clear();
  mc.write_faults.clear();
  mc.grow_on_read.clear();
  mc.host_time_fails = false;
}

AudioObjectId add_process(const ProcessSpec& spec) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  const AudioObjectId id = mc.next_object++;
  mc.processes[id] = spec;
  mc.process_order.push_back(id);
  detail::notify_locked(mc, kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
  return id;
}

// Posts no event: the lid has no listeners and is seen only when somebody reads it.
void set_lid(LidState state) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  mc.lid = state;
}

LidState lid() {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  return mc.lid;
}

void set_system_audio(const SystemAudioSpec& spec) {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  mc.system_audio = spec;
}

void fail_system_audio_capture() {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  ++mc.capture_generation;
}

int running_system_audio_captures() {
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  return mc.running_captures;
}

}  // namespace sound_machine

namespace detail {

// The first call from any thread builds the machine; others arriving meanwhile wait for it, as the
// language guarantees for a local static.
Machine& machine() {
  // Leaked: the sound system's threads outlive static destruction.
  static Machine& mc = [] () -> Machine& {
    auto& m = *new Machine;
    // A bad description does not stop the program: the reason is printed and the built-in devices
    // serve.
    if (auto r = sound_machine::load_environment_locked(m); !r) std::cerr << r.error() << "\n";
    return m;
  }();
  return mc;
}

}  // namespace detail
}  // namespace plappino::platform
