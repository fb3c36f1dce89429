/*
 * Runs one libpulse context on a loop thread and mirrors the server's devices, defaults and
 * recording streams in `state_`. connect() subscribes to changes and requests the first load, and
 * counts as connected only once each request has settled as ok. The same info callbacks serve that
 * load, which passes a Pending, and later change events, which pass null; both end in the apply
 * functions, which update the copy under `m_` and post listener calls. Waiting threads must not
 * hold the loop lock, since the callbacks need it. Losing the context empties the copy but keeps
 * the device ids.
 */
#include "platform/pulse_server.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/pulse_mapping.h"

namespace plappino::platform::pulse {
namespace {

using namespace std::chrono_literals;
// Applies to each wait on its own: the one for readiness and the one for each request of the first
// load.
constexpr auto kConnectWait = 2000ms;
constexpr auto kRetryAfter = 2s;

// The view points into the property list, so it must not outlive the callback that received the
// list. A null list and a missing key both give an empty view.
std::string_view prop(const pa_proplist* list, const char* key) {
  const char* v = list ? pa_proplist_gets(list, key) : nullptr;
  return v ? std::string_view(v) : std::string_view();
}

std::optional<std::int32_t> pid_of(const pa_proplist* list) {
  const std::string_view text = prop(list, PA_PROP_APPLICATION_PROCESS_ID);
  std::int32_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The whole text has to be a number: "1234" gives 1234, while "12a", an empty text and a value
  // too large for 32 bits give nothing.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return pid;
}

// What names the application: its own id where it gives one (sandboxed
// applications do), else the program file's name.
std::optional<std::u16string> app_id_of(const pa_proplist* list) {
  // The first key with a non-empty value wins, so the order of this list is the order of
  // preference.
  for (const char* key : {PA_PROP_APPLICATION_ID, "pipewire.access.portal.app_id", PA_PROP_APPLICATION_PROCESS_BINARY}) {
    const std::string_view v = prop(list, key);
    if (!v.empty()) return utf16_from_server_text(v);
  }
  return std::nullopt;
}

// The facility is a number within the masked bits, not a flag of its own. Sinks have the value 0,
// so testing for a set bit would never find them.
bool is_event(pa_subscription_event_type_t type, int facility) {
  return (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == facility;
}

}  // namespace

// The pointer is good only while the copy's mutex is held; a change event may erase the entry
// afterwards.
const Device* ServerState::find(AudioObjectId id) const {
  auto it = devices.find(id);
  return it == devices.end() ? nullptr : &it->second;
}

// Names are matched at the time of the read, so it doesn't matter whether the defaults or the
// devices were loaded first. The result is 0 when the default isn't listed, as when it is a sink's
// monitor.
AudioObjectId ServerState::default_device(bool input) const {
  const std::string& name = input ? default_source : default_sink;
  for (const auto& [id, d] : devices)
    if (d.input == input && d.name == name) return id;
  return 0;
}

Server& Server::get() {
  // Never destroyed, so callbacks on the loop thread still find a live object while the program
  // exits.
  static Server& server = *new Server;
  return server;
}

Server::Server() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_) {
    pa_threaded_mainloop_set_name(loop_, "sound-server");
    // A loop that doesn't start is freed and left null, which connect() checks before it takes the
    // loop lock.
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }
}

Result<void> Server::connect(Attempt attempt) {
  if (!loop_) return fail("Der Tonserver ließ sich nicht ansprechen.");
  // Taken before the loop lock. A second caller waits here for the running attempt and then finds
  // its connection, or its failure time, below.
  std::lock_guard one_attempt(connect_m_);
  {
    LoopLock lock(*this);
    if (connected_ctx_) return {};
  }
  const auto now = std::chrono::steady_clock::now();
  // After a failure at 10.0 s, a spaced call at 11.5 s fails at once and one at 12.0 s tries
  // again. Attempt::now skips this check.
  if (attempt == Attempt::spaced && last_failed_attempt_ && now - *last_failed_attempt_ < kRetryAfter)
    return fail("Kein Tonserver erreichbar.");
  connect_locked();
  LoopLock lock(*this);
  if (connected_ctx_) {
    last_failed_attempt_.reset();
    return {};
  }
  // Clears a half-made context together with whatever part of the state it had already loaded.
  drop_context();
  // Measured after the attempt has ended, so the time spent waiting doesn't use up the pause.
  last_failed_attempt_ = std::chrono::steady_clock::now();
  return fail("Kein Tonserver erreichbar.");
}

// Creates a context, waits for it to become ready and for the first copy
// of the server's state. Runs with connect_m_ held, without the loop lock.
void Server::connect_locked() {
  {
    LoopLock lock(*this);
    // A context that failed earlier is still held, because on_state() doesn't release it; it goes
    // here.
    drop_context();
    {
      std::lock_guard w(wait_m_);
      // The last state of the previous context may be FAILED or TERMINATED, which would end the
      // wait below at once.
      context_state_ = PA_CONTEXT_UNCONNECTED;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Plappino");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "plappino");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Plappino", props);
    // The context keeps its own copy of the properties.
    pa_proplist_free(props);
    if (!context_) return;
    pa_context_set_state_callback(context_, state_cb, this);
    // Success means only that connecting has begun; state_cb() reports how it ends. The flag keeps
    // libpulse from starting a server of its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  }
  // The loop lock is free here so that the loop thread can run state_cb().
  const bool ready = wait_until(
      [this] {
        return context_state_ == PA_CONTEXT_READY || context_state_ == PA_CONTEXT_FAILED ||
               context_state_ == PA_CONTEXT_TERMINATED;
      },
      kConnectWait);
  std::vector<Pending*> loads;
  {
    LoopLock lock(*this);
    // The context may have failed between the end of the wait and taking this lock, so its state
    // is read again.
    if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
    {
      std::lock_guard m(m_);
      // A new server may hand out the same stream indexes again. Counting contexts keeps index 7
      // of the first connection apart from index 7 of the second.
      ++generation_;
    }
    pa_context_set_subscribe_callback(context_, event_cb, this);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                             PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
    // A request that couldn't be made gets no callback, so it is settled as failed right away. It
    // still joins `loads`, because wait() is what frees it.
    auto track = [&](pa_operation* op, Pending* p) {
      if (op) pa_operation_unref(op);
      else settle(p, false);
      loads.push_back(p);
    };
    // Subscribing goes before the lists, so a change made while they load arrives as an event and
    // isn't lost.
    Pending* subscribed = start_pending();
    track(pa_context_subscribe(
              context_, mask, [](pa_context*, int ok, void* p) { Server::get().settle(static_cast<Pending*>(p), ok); },
              subscribed),
          subscribed);
    Pending* server = start_pending();
    track(pa_context_get_server_info(context_, server_cb, server), server);
    Pending* sinks = start_pending();
    track(pa_context_get_sink_info_list(context_, sink_cb, sinks), sinks);
    Pending* sources = start_pending();
    track(pa_context_get_source_info_list(context_, source_cb, sources), sources);
    Pending* processes = start_pending();
    track(pa_context_get_source_output_info_list(context_, process_cb, processes), processes);
  }
  bool all = true;
  // wait() stands before `&& all` so that it runs for each entry even after a failure; skipping
  // one would leave its Pending without an owner.
  for (Pending* p : loads) all = wait(p, kConnectWait) && all;
  LoopLock lock(*this);
  // If the context failed during the load, on_state() has already cleared the copy; marking it
  // connected now would present a dead context as live.
  if (!all || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  connected_ctx_ = true;
  std::lock_guard m(m_);
  state_.connected = true;
}

void Server::drop_context() {
  if (!context_) return;
  // Disconnecting changes the context's state, so the callbacks are removed first; otherwise
  // state_cb() would run in the middle of the teardown.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
  connected_ctx_ = false;
  lose_everything();
}

// libpulse holds the raw pointer, so each entry is allocated separately and keeps its address.
// Every entry has to be passed to wait() once, which frees it or marks it abandoned.
Pending* Server::start_pending() {
  std::lock_guard lock(wait_m_);
  pending_.push_back(std::make_unique<Pending>());
  return pending_.back().get();
}

void Server::settle(Pending* p, bool ok) {
  // Refreshes started by change events pass null, as no one waits for them.
  if (!p) return;
  std::lock_guard lock(wait_m_);
  p->done = true;
  p->ok = ok;
  // `p` is gone after this line if its waiter had given up.
  if (p->abandoned) pending_.remove_if([p](const auto& e) { return e.get() == p; });
  wait_cv_.notify_all();
}

bool Server::wait(Pending* p, std::chrono::milliseconds limit) {
  std::unique_lock lock(wait_m_);
  // The condition is checked under the mutex before sleeping, so a settle that came earlier isn't
  // missed. If the connection fails, `done` is set while `ok` stays false, which gives false.
  wait_cv_.wait_for(lock, limit, [&] { return p->done; });
  const bool ok = p->done && p->ok;
  if (p->done) pending_.remove_if([p](const auto& e) { return e.get() == p; });
  else p->abandoned = true;
  return ok;
}

void Server::wake() {
  // Taking the mutex keeps the wake from falling between a waiter's check and its sleep.
  std::lock_guard lock(wait_m_);
  wait_cv_.notify_all();
}

void Server::state_cb(pa_context* c, void* self) {
  auto& server = *static_cast<Server*>(self);
  const pa_context_state_t state = pa_context_get_state(c);
  {
    std::lock_guard lock(server.wait_m_);
    server.context_state_ = state;
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      // The context's operations end without their callbacks.
      for (auto& p : server.pending_) p->done = true;
      // Abandoned entries have neither a waiter nor a callback left to free them. The others are
      // freed by their waiters.
      server.pending_.remove_if([](const auto& p) { return p->abandoned; });
    }
    server.wait_cv_.notify_all();
  }
  // Done after `wait_m_` is released, so it is never held together with the copy's mutex.
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) server.on_state();
}

// The server went away: every device dies and the next call may reconnect.
void Server::on_state() {
  // The context itself stays, since this runs inside its own callback; the next connect() releases
  // it.
  connected_ctx_ = false;
  lose_everything();
}

void Server::lose_everything() {
  std::lock_guard lock(m_);
  // Devices may already be listed while the first load is still unfinished, so `connected` alone
  // doesn't tell whether there was something to lose.
  const bool had = state_.connected || !state_.devices.empty();
  state_.connected = false;
  for (const auto& [id, d] : state_.devices) notify(id, kAudioDevicePropertyDeviceIsAlive);
  state_.devices.clear();
  state_.processes.clear();
  state_.default_sink.clear();
  state_.default_source.clear();
  // A second call, such as drop_context() after on_state(), ends here and doesn't announce the
  // loss twice.
  if (!had) return;
  notify(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  notify(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice);
  notify(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
  notify(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
}

void Server::event_cb(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
  auto& server = *static_cast<Server*>(self);
  if (c != server.context_) return;
  server.on_event(type, index);
}

// An event carries just a kind and an index. New and changed objects are both asked for again, and
// the apply functions tell them apart; a removed object can no longer be asked for, so it is
// dropped by its index.
void Server::on_event(pa_subscription_event_type_t type, std::uint32_t index) {
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  const bool removed = kind == PA_SUBSCRIPTION_EVENT_REMOVE;
  auto drop = [](pa_operation* op) {
    if (op) pa_operation_unref(op);
  };
  if (is_event(type, PA_SUBSCRIPTION_EVENT_SINK)) {
    if (removed) remove_device(false, index);
    else drop(pa_context_get_sink_info_by_index(context_, index, sink_cb, nullptr));
  } else if (is_event(type, PA_SUBSCRIPTION_EVENT_SOURCE)) {
    // A sink's monitor was never listed, so its removal finds nothing and has no effect.
    if (removed) remove_device(true, index);
    else drop(pa_context_get_source_info_by_index(context_, index, source_cb, nullptr));
  } else if (is_event(type, PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT)) {
    if (removed) remove_process(index);
    else drop(pa_context_get_source_output_info(context_, index, process_cb, nullptr));
  } else if (is_event(type, PA_SUBSCRIPTION_EVENT_SERVER)) {
    drop(pa_context_get_server_info(context_, server_cb, nullptr));
  }
}

void Server::sink_cb(pa_context*, const pa_sink_info* info, int eol, void* pending) {
  auto& server = get();
  // List callbacks run once per entry with `eol` 0, then once more with a positive value at the
  // end or a negative one on error. Only that last call settles.
  if (eol != 0) return server.settle(static_cast<Pending*>(pending), eol > 0);
  if (info) server.apply_sink(*info);
}

void Server::source_cb(pa_context*, const pa_source_info* info, int eol, void* pending) {
  auto& server = get();
  if (eol != 0) return server.settle(static_cast<Pending*>(pending), eol > 0);
  if (info) server.apply_source(*info);
}

void Server::server_cb(pa_context*, const pa_server_info* info, void* pending) {
  auto& server = get();
  if (info) server.apply_server(*info);
  // Server info comes in a single call without an end marker; null info means failure.
  server.settle(static_cast<Pending*>(pending), info != nullptr);
}

void Server::process_cb(pa_context*, const pa_source_output_info* info, int eol, void* pending) {
  auto& server = get();
  if (eol != 0) return server.settle(static_cast<Pending*>(pending), eol > 0);
  if (info) server.apply_process(*info);
}

AudioObjectId Server::device_id(bool input, const std::string& name) {
  // Keyed by direction and name, not by the server's index, which can change when a device is
  // plugged in again. If the first device gets 100 and disappears, it gets 100 again on its
  // return. Needs `m_` held.
  auto [it, fresh] = device_ids_.try_emplace({input, name}, next_id_);
  if (fresh) ++next_id_;
  return it->second;
}

void Server::apply_sink(const pa_sink_info& info) {
  std::lock_guard lock(m_);
  const AudioObjectId id = device_id(false, info.name ? info.name : "");
  auto [it, fresh] = state_.devices.try_emplace(id);
  Device& d = it->second;
  // Kept for the comparisons at the end, since the fields are overwritten in place.
  const Device before = d;
  d.input = false;
  d.index = info.index;
  d.name = info.name ? info.name : "";
  d.description = utf16_from_server_text(info.description ? info.description : d.name);
  d.monitor = info.monitor_source_name ? info.monitor_source_name : "";
  d.transport = transport_of(prop(info.proplist, PA_PROP_DEVICE_BUS), prop(info.proplist, PA_PROP_DEVICE_FORM_FACTOR),
                             prop(info.proplist, PA_PROP_DEVICE_API), (info.flags & PA_SINK_HARDWARE) != 0);
  d.channels = info.sample_spec.channels;
  d.rate = info.sample_spec.rate;
  d.volume = pa_cvolume_max(&info.volume);
  d.levels = info.volume;
  // More steps than PA_VOLUME_NORM means each volume unit can be set. A sink with 16 steps and no
  // decibel flag keeps 16; one with 65537 steps gets 0.
  const bool any_volume = (info.flags & PA_SINK_DECIBEL_VOLUME) || info.n_volume_steps > PA_VOLUME_NORM;
  d.volume_steps = any_volume ? 0 : info.n_volume_steps;
  // A new entry is announced through the device list alone; compared with its empty predecessor,
  // its values would all look changed.
  if (fresh) {
    notify(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    return;
  }
  // A volume that note_volume() has already recorded arrives here unchanged and isn't announced
  // again.
  if (before.volume != d.volume)
    notify(id, kAudioHardwareServiceDeviceProperty_VirtualMainVolume, kAudioObjectPropertyScopeOutput);
  if (before.rate != d.rate) notify(id, kAudioDevicePropertyNominalSampleRate);
}

void Server::apply_source(const pa_source_info& info) {
  // A sink's monitor is that output's sound, not a microphone.
  if (info.monitor_of_sink != PA_INVALID_INDEX) return;
  std::lock_guard lock(m_);
  const AudioObjectId id = device_id(true, info.name ? info.name : "");
  auto [it, fresh] = state_.devices.try_emplace(id);
  Device& d = it->second;
  const std::uint32_t rate_before = d.rate;
  d.input = true;
  d.index = info.index;
  d.name = info.name ? info.name : "";
  d.description = utf16_from_server_text(info.description ? info.description : d.name);
  d.transport = transport_of(prop(info.proplist, PA_PROP_DEVICE_BUS), prop(info.proplist, PA_PROP_DEVICE_FORM_FACTOR),
                             prop(info.proplist, PA_PROP_DEVICE_API), (info.flags & PA_SOURCE_HARDWARE) != 0);
  d.channels = info.sample_spec.channels;
  d.rate = info.sample_spec.rate;
  if (fresh) notify(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  else if (rate_before != d.rate) notify(id, kAudioDevicePropertyNominalSampleRate);
}

void Server::apply_server(const pa_server_info& info) {
  std::lock_guard lock(m_);
  const std::string sink = info.default_sink_name ? info.default_sink_name : "";
  const std::string source = info.default_source_name ? info.default_source_name : "";
  // Server events also come for other changes, so listeners are told only when a default's name
  // differs.
  if (sink != state_.default_sink) {
    state_.default_sink = sink;
    notify(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
  }
  if (source != state_.default_source) {
    state_.default_source = source;
    notify(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice);
  }
}

void Server::apply_process(const pa_source_output_info& info) {
  std::lock_guard lock(m_);
  // The id stays the same while the stream exists, so later changes to it find the same entry.
  auto [idit, fresh_id] = process_ids_.try_emplace({generation_, info.index}, next_id_);
  if (fresh_id) ++next_id_;
  auto [it, fresh] = state_.processes.try_emplace(idit->second);
  Process& p = it->second;
  const bool running_before = p.running_input;
  p.index = info.index;
  p.pid = pid_of(info.proplist);
  p.app_id = app_id_of(info.proplist);
  if (const std::string_view name = prop(info.proplist, PA_PROP_APPLICATION_NAME); !name.empty())
    p.app_name = utf16_from_server_text(name);
  else
    p.app_name.reset();
  // A corked stream is paused: it stays listed but doesn't count as running.
  p.running_input = !info.corked;
  if (fresh) notify(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
  else if (running_before != p.running_input) notify(idit->second, kAudioProcessPropertyIsRunningInput);
}

void Server::remove_device(bool input, std::uint32_t index) {
  std::lock_guard lock(m_);
  for (auto it = state_.devices.begin(); it != state_.devices.end(); ++it) {
    // Sinks and sources are numbered separately, so index 0 may exist in both and the direction
    // has to match too.
    if (it->second.input != input || it->second.index != index) continue;
    // Must come before the erase, which invalidates `it`.
    notify(it->first, kAudioDevicePropertyDeviceIsAlive);
    state_.devices.erase(it);
    notify(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
    return;
  }
}

void Server::remove_process(std::uint32_t index) {
  std::lock_guard lock(m_);
  auto id = process_ids_.find({generation_, index});
  if (id == process_ids_.end()) return;
  state_.processes.erase(id->second);
  // Unlike a device's, a stream's id is given up, so a later stream with the same index gets a new
  // one.
  process_ids_.erase(id);
  notify(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
}

void Server::note_volume(AudioObjectId device, std::uint32_t volume) {
  std::lock_guard lock(m_);
  auto it = state_.devices.find(device);
  if (it == state_.devices.end() || it->second.volume == volume) return;
  it->second.volume = volume;
  // The channel levels follow too, so the next set_volume() scales from the present balance.
  if (pa_cvolume_valid(&it->second.levels)) pa_cvolume_scale(&it->second.levels, volume);
  notify(device, kAudioHardwareServiceDeviceProperty_VirtualMainVolume, kAudioObjectPropertyScopeOutput);
}

void Server::notify(AudioObjectId object, std::uint32_t selector, std::uint32_t scope) {
  for (const auto& [token, l] : listeners_) {
    // Scopes conflict only when both are specific: a volume change in the output scope reaches
    // output and global listeners, but not input ones.
    if (l.object != object || l.address.selector != selector) continue;
    if (l.address.scope != kAudioObjectPropertyScopeGlobal && scope != kAudioObjectPropertyScopeGlobal &&
        l.address.scope != scope)
      continue;
    const PropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    // Posting instead of calling lets a handler read properties or remove listeners without
    // meeting the held `m_`. Only the token travels along, so a listener removed in the meantime
    // is simply not found.
    events_.post(std::chrono::steady_clock::now(),
                 [this, token, object, address] { run_listener(token, object, address); });
  }
}

void Server::run_listener(ListenerToken token, AudioObjectId object, PropertyAddress address) {
  std::unique_lock lock(m_);
  auto it = listeners_.find(token);
  if (it == listeners_.end()) return;
  // Shares ownership, so the handler survives its own removal while it runs.
  auto fn = it->second.fn;
  running_listener_ = token;
  lock.unlock();
  (*fn)(object, address);
  fn.reset();  // a removed listener's handler is freed outside the lock
  lock.lock();
  // Cleared only after the handler's reference is dropped, so a waiting remove_listener() returns
  // once this thread has let go of it. One slot is enough as long as `events_` runs its calls one
  // at a time.
  running_listener_ = 0;
  listener_done_.notify_all();
}

OsStatus Server::add_listener(AudioObjectId object, const PropertyAddress& address, PropertyListenerFn fn,
                              ListenerToken* token) {
  std::lock_guard lock(m_);
  // Only objects in the copy at this moment are accepted. The listener then stays until it is
  // removed, even if its object goes away.
  const bool known = object == kAudioObjectSystemObject || state_.devices.contains(object) ||
                     state_.processes.contains(object);
  if (!known) return kAudioHardwareBadObjectError;
  *token = next_token_++;
  // Tokens start at 1, which leaves 0 free to mean that no listener is running.
  listeners_[*token] = Listener{object, address, std::make_shared<PropertyListenerFn>(std::move(fn))};
  return kNoErr;
}

OsStatus Server::remove_listener(AudioObjectId object, const PropertyAddress& address, ListenerToken token) {
  std::unique_lock lock(m_);
  auto it = listeners_.find(token);
  if (it == listeners_.end() || it->second.object != object || it->second.address.selector != address.selector)
    return kAudioHardwareBadObjectError;
  std::shared_ptr<PropertyListenerFn> fn = std::move(it->second.fn);
  // Erased before the wait, so calls already posted but not yet started find nothing.
  listeners_.erase(it);
  // On return to another thread the handler is no longer running, so that caller must not hold a
  // lock the handler needs. A handler that removes itself skips the wait, which would otherwise
  // never end.
  if (!events_.on_this_thread()) listener_done_.wait(lock, [&] { return running_listener_ != token; });
  // The handler may be destroyed on the next line, and what it captured may call back into this
  // class, so the mutex is released first.
  lock.unlock();
  fn.reset();
  return kNoErr;
}

}  // namespace plappino::platform::pulse
