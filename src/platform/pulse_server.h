#pragma once
// The connection to the machine's sound server: libpulse's threaded main
// loop, one context, and a copy of what the server reports (its devices, the
// defaults, the streams that record) kept current through the server's change
// events. Property reads answer from the copy, so they never wait for the
// server; changes reach the property listeners on the notification thread.
//
// Lock order: the main loop's lock before the copy's mutex. Libpulse calls
// its callbacks with the loop lock held.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/event_thread.h"
#include "platform/sound_system.h"

namespace plappino::platform::pulse {

// A source (an input) or a sink (an output) of the server.
struct Device {
  bool input = false;
  std::uint32_t index = 0;      // the server's index
  std::string name;             // the server's name; the device's UID
  std::u16string description;   // the name people see
  std::string monitor;          // a sink's monitor source
  std::uint32_t transport = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t volume = 0;          // a sink's loudest channel, in server units
  pa_cvolume levels{};               // a sink's volume per channel
  std::uint32_t volume_steps = 0;    // hardware steps; 0: any volume
};

// A stream that records (a source output) and the process it belongs to.
struct Process {
  std::uint32_t index = 0;
  std::optional<std::int32_t> pid;
  std::optional<std::u16string> app_id;
  std::optional<std::u16string> app_name;  // as the application announced itself
  bool running_input = false;
};

struct ServerState {
  bool connected = false;
  std::map<AudioObjectId, Device> devices;  // in the order the server first showed them
  std::map<AudioObjectId, Process> processes;
  std::string default_sink;
  std::string default_source;

  const Device* find(AudioObjectId id) const;
  AudioObjectId default_device(bool input) const;
};

// Something a callback completes; waiters give up at their deadline or when
// the server goes away.
struct Pending {
  bool done = false;
  bool ok = false;
  bool abandoned = false;  // its waiter gave up; freed when settled
};

class Server {
 public:
  static Server& get();

  // Whether a failed attempt holds off the next one: property reads, which
  // come often, try at most once every 2 s; a recording's start tries now.
  enum class Attempt { spaced, now };
  // Connects when there is no connection and waits up to 2 s for the
  // server's devices.
  Result<void> connect(Attempt attempt = Attempt::spaced);

  template <class F>
  auto read(F&& f) {
    std::lock_guard lock(m_);
    return f(static_cast<const ServerState&>(state_));
  }

  // The main loop's lock, for calls into libpulse.
  class LoopLock {
   public:
    explicit LoopLock(Server& s) : loop_(s.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };
  // The live context; null without a connection. Only under the loop lock.
  pa_context* context() const { return context_ && connected_ctx_ ? context_ : nullptr; }

  // A Pending the server keeps until its callback or a failure settles it.
  Pending* start_pending();
  // Settles `p` from a callback (on the loop thread).
  void settle(Pending* p, bool ok);
  // Waits without the loop lock until `p` is settled, the connection fails
  // or `limit` passes; true only when it was settled as ok.
  bool wait(Pending* p, std::chrono::milliseconds limit);
  // Waits without the loop lock until `ready` holds (checked under the
  // waiting mutex, after every callback) or `limit` passes.
  template <class Pred>
  bool wait_until(Pred ready, std::chrono::milliseconds limit) {
    std::unique_lock lock(wait_m_);
    return wait_cv_.wait_for(lock, limit, ready);
  }
  // Wakes the waiters after a callback changed what they wait for.
  void wake();

  // Applies a volume the server accepted to the copy at once, so a read
  // right after the write sees it.
  void note_volume(AudioObjectId device, std::uint32_t volume);

  OsStatus add_listener(AudioObjectId object, const PropertyAddress& address, PropertyListenerFn fn,
                        ListenerToken* token);
  OsStatus remove_listener(AudioObjectId object, const PropertyAddress& address, ListenerToken token);

 private:
  Server();
  void connect_locked();
  void drop_context();  // with the loop lock
  void on_state();
  void on_event(pa_subscription_event_type_t type, std::uint32_t index);
  void apply_sink(const pa_sink_info& info);
  void apply_source(const pa_source_info& info);
  void apply_server(const pa_server_info& info);
  void apply_process(const pa_source_output_info& info);
  void remove_device(bool input, std::uint32_t index);
  void remove_process(std::uint32_t index);
  void lose_everything();
  AudioObjectId device_id(bool input, const std::string& name);
  // Posts the listeners of (object, selector) to the notification thread. With m_ held.
  void notify(AudioObjectId object, std::uint32_t selector, std::uint32_t scope = kAudioObjectPropertyScopeGlobal);
  void run_listener(ListenerToken token, AudioObjectId object, PropertyAddress address);

  static void state_cb(pa_context* c, void* self);
  static void event_cb(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  static void sink_cb(pa_context* c, const pa_sink_info* info, int eol, void* pending);
  static void source_cb(pa_context* c, const pa_source_info* info, int eol, void* pending);
  static void server_cb(pa_context* c, const pa_server_info* info, void* pending);
  static void process_cb(pa_context* c, const pa_source_output_info* info, int eol, void* pending);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;  // under the loop lock
  bool connected_ctx_ = false;     // under the loop lock: context_ is ready and loaded
  std::mutex connect_m_;           // one connection attempt at a time
  std::optional<std::chrono::steady_clock::time_point> last_failed_attempt_;

  std::mutex wait_m_;
  std::condition_variable wait_cv_;
  std::list<std::unique_ptr<Pending>> pending_;
  pa_context_state_t context_state_ = PA_CONTEXT_UNCONNECTED;  // under wait_m_

  std::mutex m_;  // the copy and the listeners
  ServerState state_;
  std::map<std::pair<bool, std::string>, AudioObjectId> device_ids_;
  std::uint32_t generation_ = 0;  // of the context, for process ids
  std::map<std::pair<std::uint32_t, std::uint32_t>, AudioObjectId> process_ids_;
  AudioObjectId next_id_ = 100;
  struct Listener {
    AudioObjectId object = 0;
    PropertyAddress address;
    std::shared_ptr<PropertyListenerFn> fn;
  };
  std::map<ListenerToken, Listener> listeners_;
  ListenerToken next_token_ = 1;
  ListenerToken running_listener_ = 0;
  std::condition_variable listener_done_;
  detail::EventThread events_;
};

}  // namespace plappino::platform::pulse
