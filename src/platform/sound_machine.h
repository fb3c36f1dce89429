#pragma once
// The simulated machine behind the sound system, system-audio capture and
// lid state: its devices and what each input plays, the system's own sound,
// the processes that use audio input, the lid. Tests set it through this
// API; a manual run loads it from the JSON file named by the environment
// variable PLAPPINO_SOUND_MACHINE. With neither, the machine has one built-in
// microphone playing silence and one built-in output.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/sound_system.h"

namespace plappino::platform {

constexpr const char* kSoundMachineEnv = "PLAPPINO_SOUND_MACHINE";

// What an input plays, per frame; every channel plays the same value except
// for `frames`, which lists interleaved values per channel and loops.
// A `once` wav or frames signal plays through one time; after it the input
// delivers nothing more, as a device that stalls.
struct Signal {
  enum class Kind { silence, tone, noise, frames, wav };
  Kind kind = Kind::silence;
  double frequency = 440;   // tone
  double amplitude = 0.5;   // tone, noise
  std::vector<float> frames;  // frames: interleaved, `channels` values per frame
  std::uint16_t channels = 1; // frames: the channels of `frames`
  std::string path;           // wav: 16-bit or float WAV, looped (first channel)
  bool once = false;          // wav, frames: no loop
};

// The sample formats a device can declare.
enum class DeviceFormat { f32, i16, i32, u16, i24 };

struct DeviceSpec {
  std::u16string name;  // UTF-16, so a test can give a name that does not convert
  std::string uid;
  std::uint32_t transport = kAudioDeviceTransportTypeBuiltIn;
  std::uint16_t input_channels = 0;   // 0: no input streams
  std::uint16_t output_channels = 0;  // 0: no output streams
  DeviceFormat format = DeviceFormat::f32;
  double nominal_rate = 48000;
  std::vector<ValueRange> available_rates;  // empty: only the nominal rate
  std::uint32_t buffer_frames = 512;
  ValueRange buffer_frame_range{32, 4096};
  float volume = 1.0f;
  bool has_volume = true;
  // Hardware that only knows volume steps rounds a written volume to them (0: exact).
  float volume_step = 0;
  Signal input;
};

struct ProcessSpec {
  std::int32_t pid = 0;
  std::optional<std::u16string> bundle_id;  // none: a null bundle id
  bool running_input = false;
  std::optional<std::u16string> name;  // the name given to a Linux sound server; none: no name
};

// The IOKit clamshell property: closed only when it is a true boolean.
enum class LidState { open, closed, not_boolean, unreadable };

// The computer's own sound; capturing it also needs the screen-recording
// permission (screen_capture.h).
struct SystemAudioSpec {
  int displays = 1;
  Signal signal;  // played at 48 kHz mono
  bool refuse_stream = false;  // the capture service creates no stream
  bool refuse_audio_output = false;
};

// What an output unit played, as float frames.
struct PlayedStream {
  AudioUnit unit = 0;
  std::uint16_t channels = 0;
  DeviceFormat format = DeviceFormat::f32;
  double rate = 0;
  std::vector<float> samples;  // interleaved
  bool running = false;
};

// The simulated machine. Every call is thread-safe.
namespace sound_machine {

// One built-in microphone playing silence and one output; no processes.
void reset();
// No devices at all.
void clear();
// Replaces the machine by the one described in JSON; on a failure the
// machine is the default one. The description, every key optional:
//   {"devices": [{"name": "USB-Mikrofon", "uid": "usb-1", "transport": "usb ",
//                 "input": 2, "output": 0, "format": "i16", "rate": 44100,
//                 "volume": 0.5, "defaultInput": true, "defaultOutput": false,
//                 "signal": {"kind": "tone", "frequency": 440, "amplitude": 0.3}}],
//    "processes": [{"pid": 501, "bundleId": "zoom", "name": "ZOOM VoiceEngine", "runningInput": true}],
//    "lidClosed": false,
//    "systemAudio": {"permission": true, "displays": 1,
//                    "signal": {"kind": "wav", "path": "/tmp/call.wav"}}}
// Signal kinds: silence, tone, noise, wav (looped); formats f32, i16, i32,
// u16, i24; transports are four-character codes ("bltn", "usb ", "blue", ...).
Result<void> load_json(const std::string& text);
// Loads the file named by PLAPPINO_SOUND_MACHINE when it is set, else resets.
Result<void> load_from_environment();

AudioObjectId add_device(const DeviceSpec& spec);
void set_default_input(AudioObjectId device);   // 0: none
void set_default_output(AudioObjectId device);  // 0: none
void set_input_signal(AudioObjectId device, const Signal& signal);
// The device stops being alive, leaves the device list and its units stop;
// its listeners are told and then dropped.
void kill_device(AudioObjectId device);
// A rate request is applied (and its listeners told) after `delay_ms`;
// with `applies` false it is never applied.
void set_rate_change(AudioObjectId device, std::uint32_t delay_ms, bool applies);
double nominal_rate(AudioObjectId device);
// Frames the device's `once` input still has to play; none for an input
// without end or an unknown device.
std::optional<std::uint64_t> input_frames_left(AudioObjectId device);
// The I/O cycle's frame count from the next cycle on.
void set_buffer_frames(AudioObjectId device, std::uint32_t frames);
// Audio runs `factor` times faster than real time from the next cycle on:
// every I/O unit and the system-audio capture wait their buffer's length
// divided by it. 1 (the default, also after reset, clear and load) is real
// time; factors outside (0, 1000] or not finite count as 1. A recording
// thread then takes `factor` times more audio per cycle. A dictation's result
// does not depend on that, but a meeting's mixer does (it keeps at most 1 s
// of system audio waiting and fills in a silent microphone after 0.5 s), so
// meetings stay near real time.
void set_pace(double factor);
float volume(AudioObjectId device);
// Sets the volume as the person would, telling listeners.
void set_volume(AudioObjectId device, float volume);
std::vector<PlayedStream> played(AudioObjectId device);

// Reads of `selector` on `object` fail with `status` (global, input and
// output scope) until clear_faults.
void fail_property(AudioObjectId object, std::uint32_t selector, OsStatus status);
// Writes of `selector` on `object` fail with `status` until clear_faults.
void fail_property_write(AudioObjectId object, std::uint32_t selector, OsStatus status);
// The next `times` reads of a list property on `object` fill whatever room
// they are given, as a list that grows between size query and read does.
void grow_list_on_read(AudioObjectId object, std::uint32_t selector, int times);
void set_host_time_base_fails(bool fails);
void clear_faults();

AudioObjectId add_process(const ProcessSpec& spec);
void set_lid(LidState state);
LidState lid();

void set_system_audio(const SystemAudioSpec& spec);
// A running system-audio capture stops with an error.
void fail_system_audio_capture();
// How many system-audio captures are running now.
int running_system_audio_captures();

}  // namespace sound_machine
}  // namespace plappino::platform
