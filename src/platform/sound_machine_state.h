#pragma once
// Internal state of the simulated machine, shared by the files that serve
// the sound system, the system-audio capture and the machine API.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event_thread.h"
#include "platform/signal_source.h"
#include "platform/sound_machine.h"
#include "platform/sound_system.h"
#include "platform/sound_values.h"

namespace plappino::platform::detail {

struct SimDevice {
  DeviceSpec spec;
  bool alive = true;
  double rate = 48000;
  std::uint32_t rate_delay_ms = 2;
  bool rate_applies = true;
  SignalSource source;
  std::vector<PlayedStream> played;
};

struct SimListener {
  AudioObjectId object = 0;
  PropertyAddress address;
  std::shared_ptr<PropertyListenerFn> fn;
};

struct SimUnit : UnitProperties {
  bool output_enabled = true;
  bool running = false;
  bool stop_requested = false;
  std::thread thread;
};

struct Machine {
  std::mutex m;
  std::condition_variable listener_done;
  std::map<AudioObjectId, SimDevice> devices;
  std::vector<AudioObjectId> device_order;
  AudioObjectId default_input = 0;
  AudioObjectId default_output = 0;
  std::map<AudioObjectId, ProcessSpec> processes;
  std::vector<AudioObjectId> process_order;
  AudioObjectId next_object = 40;
  LidState lid = LidState::open;
  SystemAudioSpec system_audio;
  int running_captures = 0;
  std::uint64_t capture_generation = 0;  // bumped to fail running captures
  double pace = 1;  // audio seconds per real second

  std::map<std::pair<AudioObjectId, std::uint32_t>, OsStatus> faults;
  std::map<std::pair<AudioObjectId, std::uint32_t>, OsStatus> write_faults;
  std::map<std::pair<AudioObjectId, std::uint32_t>, int> grow_on_read;
  bool host_time_fails = false;

  std::map<ListenerToken, SimListener> listeners;
  ListenerToken next_token = 1;
  ListenerToken running_listener = 0;

  std::map<AudioUnit, std::shared_ptr<SimUnit>> units;
  AudioUnit next_unit = 1;

  EventThread events;
};

// The process-wide machine, built on first use from the environment.
Machine& machine();

// Tells the listeners of (object, selector, scope) on the event thread.
// Call with the machine's mutex held.
void notify_locked(Machine& mc, AudioObjectId object, std::uint32_t selector,
                   std::uint32_t scope = kAudioObjectPropertyScopeGlobal);

// Width in bytes and stream description of a device's declared format.
std::uint32_t format_width(DeviceFormat format);
StreamDescription describe(DeviceFormat format, double rate, std::uint16_t channels);
// The device format a linear-PCM description stands for; none for others.
std::optional<DeviceFormat> format_of(const StreamDescription& d);

}  // namespace plappino::platform::detail
