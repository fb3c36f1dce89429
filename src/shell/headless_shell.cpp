/*
 * Plays a desktop shell in memory: it keeps windows, trays, shortcuts and dialogs as plain state
 * and lets a caller inject what a person would do. Commands, menu choices, close requests,
 * reopening and exit requests are posted to the loop, which run drives on its calling thread;
 * shortcuts and emitted events are delivered on the caller's thread. One non-recursive mutex
 * guards the state. Handlers are copied under it and called after it is released, so that they can
 * call back into the shell without deadlock.
 */
#include "shell/headless_shell.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/guarded.h"
#include "platform/open_command.h"
#include "platform/relaunch.h"
#include "shell/exit_signals.h"
#include "shell/launch_agent.h"
#include "shell/xdg_autostart.h"

namespace plappino::shell {

namespace {

using LoginEntryKind = HeadlessOptions::LoginEntryKind;

// Takes the whole options because both the kind and the entry name decide the place.
std::filesystem::path default_login_entry_file(const HeadlessOptions& options) {
  return options.login_entry == LoginEntryKind::launch_agent ? LaunchAgent::default_file(options.login_entry_name)
                                                             : XdgAutostart::default_file(options.login_entry_name);
}

// Either kind is given the running executable as the program to start at login; only the launch
// agent also takes the name.
std::unique_ptr<LoginEntry> make_login_entry(LoginEntryKind kind, const std::filesystem::path& file,
                                             const std::string& name) {
  if (kind == LoginEntryKind::launch_agent)
    return std::make_unique<LaunchAgent>(file, name, platform::own_executable());
  return std::make_unique<XdgAutostart>(file, platform::own_executable());
}

}  // namespace

// Sizes are in physical pixels: 2880 x 1800 at scale 2 is 1440 x 900 points. The 25 point menu bar
// takes 50 pixels, so the work area starts at y = 50 and is 1800 - 50 = 1750 high.
Monitor HeadlessOptions::default_monitor() {
  Monitor m;
  m.name = "Simulierter Bildschirm";
  m.scale_factor = 2.0;
  m.size = {2880, 1800};
  m.work_area_position = {0, 50};
  m.work_area_size = {2880, 1750};
  return m;
}

// The initialisers build on each other and run in the order the header declares the members:
// options, then the file, then the entry. The signal handlers come last because their thread may
// call request_exit at once, which needs the loop and the mutex. That thread keeps a reference to
// this shell, so the shell has to outlive it.
HeadlessShell::HeadlessShell(HeadlessOptions options)
    : options_(std::move(options)),
      login_entry_file_(options_.login_entry_file.value_or(default_login_entry_file(options_))),
      login_entry_(make_login_entry(options_.login_entry, login_entry_file_, options_.login_entry_name)) {
  // From now on: a signal before the loop runs waits in its queue.
  if (options_.quit_on_exit_signals) quit_on_exit_signals(*this);
}

HeadlessShell::~HeadlessShell() {
  // A dialog still open when the shell goes away answers "no choice".
  std::deque<std::pair<OpenFileDialog, FileDialogAnswer>> open;
  {
    std::scoped_lock lock(mutex_);
    // Swapping the queue out lets the answers run without the mutex, so an answer may still ask
    // the shell something.
    open.swap(file_dialogs_);
  }
  for (auto& [dialog, answer] : open) answer(std::nullopt);
}

// ---- loop -------------------------------------------------------------------

Result<int> HeadlessShell::run(SetupStep setup, RunEventHandler on_run_event) {
  {
    std::scoped_lock lock(mutex_);
    on_run_event_ = std::move(on_run_event);
  }
  // Comes before the setup, so that is_main_thread already holds for the code the setup runs.
  loop_.adopt_current_thread();
  if (setup) {
    Result<void> ready;
    const bool finished = run_guarded("main", [&] { ready = setup(); });
    // Two failures are told apart: a setup that broke off leaves no result of its own and gets
    // this text, while one that returned an error passes that error on. In both cases the loop
    // does not start and no exit event is sent.
    if (!finished) return fail("Die Einrichtung ist abgebrochen.");
    if (!ready) return std::unexpected(ready.error());
  }
  loop_.run();

  RunEventHandler handler;
  {
    std::scoped_lock lock(mutex_);
    // Copied so the exit step runs unlocked; it may read shell state or call back into it.
    handler = on_run_event_;
  }
  RunEvent exiting{RunEventKind::exit, std::nullopt};
  if (handler) run_guarded("main", [&] { handler(exiting); });

  bool restart = false;
  int code = 0;
  {
    std::scoped_lock lock(mutex_);
    restart = restart_;
    // Without a recorded code the program ends with 0.
    code = exit_code_.value_or(0);
  }
  // Starting again comes after the exit handler has run, so the old run's exit steps are done
  // before the new program begins.
  if (restart) {
    if (options_.relaunch) {
      options_.relaunch();
    } else {
      // Returns only when the program could not be started again.
      (void)platform::relaunch_self();
    }
  }
  return code;
}

void HeadlessShell::run_on_main(std::function<void()> task) { loop_.post(std::move(task)); }

bool HeadlessShell::run_on_main_wait(std::function<void()> task, std::chrono::milliseconds limit) {
  // The main thread skips the counters, which count other threads waiting for it.
  if (is_main_thread()) return loop_.post_and_wait(std::move(task), limit);
  return wait_for_main(std::move(task), limit);
}

// The count goes up before the task is posted, so a test that sees it knows a thread is at or
// about to enter the wait. A wait that hits its limit is added to the missed ones.
bool HeadlessShell::wait_for_main(std::function<void()> task, std::chrono::milliseconds limit) {
  ++waiting_for_main_;
  const bool ran = loop_.post_and_wait(std::move(task), limit);
  --waiting_for_main_;
  if (!ran) ++main_waits_missed_;
  return ran;
}

bool HeadlessShell::is_main_thread() const { return loop_.on_loop_thread(); }

// Asks the run event handler first and stops the loop unless it objects. Everything happens in a
// posted task, so a call from another thread returns before the decision is made.
void HeadlessShell::request_exit(std::optional<int> exit_code) {
  loop_.post([this, exit_code] {
    RunEventHandler handler;
    {
      std::scoped_lock lock(mutex_);
      handler = on_run_event_;
    }
    // The event carries the code as given, so the handler can tell an exit without a code, as
    // after the last window closed, from an explicit 0.
    RunEvent event{RunEventKind::exit_requested, exit_code};
    if (handler) handler(event);
    // A prevented exit leaves the loop running and records no code.
    if (event.exit_prevented) return;
    {
      std::scoped_lock lock(mutex_);
      exit_code_ = exit_code.value_or(0);
    }
    loop_.stop();
  });
}

void HeadlessShell::restart() {
  {
    std::scoped_lock lock(mutex_);
    // Set before the exit is requested, because run reads it as soon as the loop has ended.
    restart_ = true;
  }
  request_exit(0);
}

void HeadlessShell::set_activation_policy(ActivationPolicy policy) {
  std::scoped_lock lock(mutex_);
  activation_policy_ = policy;
}

// ---- windows -----------------------------------------------------------------

Result<std::shared_ptr<Window>> HeadlessShell::create_window(const WindowConfig& config) {
  if (config.label.empty()) return fail("Ein Fenster braucht einen Namen.");
  const auto primary = primary_monitor();
  // With no monitor the window falls back to scale 1.0.
  const double scale = primary ? primary->scale_factor : 1.0;
  auto window = std::make_shared<HeadlessWindow>(config, scale,
                                                 [this](HeadlessWindow* focused) { take_focus_from_others(focused); });
  if (const auto limit = options_.window_calls_wait_for_main) {
    window->set_call_gate([this, limit = *limit] {
      // The empty task just measures whether the main thread gets round to it. The result is
      // dropped, so after the limit the window call goes ahead anyway.
      if (!is_main_thread()) (void)wait_for_main([] {}, limit);
    });
  }
  // Locked this late because primary_monitor above takes the same mutex. The check for the name
  // and the insertion share one lock, so of two threads creating the same label one gets the
  // error.
  std::scoped_lock lock(mutex_);
  if (windows_.contains(config.label)) return fail("Das Fenster „" + config.label + "“ gibt es schon.");
  windows_.emplace(config.label, window);
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> HeadlessShell::window(std::string_view label) const { return headless_window(label); }

// Gives null for an unknown label. The returned pointer keeps the window object alive even if it
// is closed meanwhile.
std::shared_ptr<HeadlessWindow> HeadlessShell::headless_window(std::string_view label) const {
  std::scoped_lock lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> HeadlessShell::windows() const {
  std::scoped_lock lock(mutex_);
  std::vector<std::shared_ptr<Window>> out;
  // The map is sorted by label, so the list comes in label order and not in order of creation.
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

// Works on the snapshot from windows(), so lose_focus runs without the mutex. The cast holds
// because create_window puts nothing but headless windows into the map.
void HeadlessShell::take_focus_from_others(HeadlessWindow* focused) {
  for (const auto& window : windows()) {
    if (window.get() != focused) static_cast<HeadlessWindow&>(*window).lose_focus();
  }
}

void HeadlessShell::set_window_event_handler(WindowEventHandler handler) {
  std::scoped_lock lock(mutex_);
  on_window_event_ = std::move(handler);
}

std::optional<Monitor> HeadlessShell::primary_monitor() const {
  std::scoped_lock lock(mutex_);
  if (options_.monitors.empty()) return std::nullopt;
  return options_.monitors.front();
}

std::optional<Monitor> HeadlessShell::monitor_from_point(double x, double y) const {
  std::scoped_lock lock(mutex_);
  for (const Monitor& m : options_.monitors) {
    const double left = m.position.x;
    const double top = m.position.y;
    // Left and top edges belong to the monitor, right and bottom do not: with a left edge of 0 and
    // a width of 2880, x = 2879.5 is inside and x = 2880 falls to a neighbour. Where monitors
    // overlap, the first in the list wins.
    if (x >= left && x < left + m.size.width && y >= top && y < top + m.size.height) return m;
  }
  return std::nullopt;
}

std::vector<Monitor> HeadlessShell::monitors() const {
  std::scoped_lock lock(mutex_);
  return options_.monitors;
}

std::optional<CursorPosition> HeadlessShell::cursor_position() const {
  std::scoped_lock lock(mutex_);
  return options_.cursor;
}

// ---- pages -------------------------------------------------------------------

Result<void> HeadlessShell::emit_to(std::string_view window, std::string_view event, const Json& payload) {
  // The payload becomes text once, before the lock, and the log and the listeners all get that
  // same text.
  EmittedEvent emitted{std::string(window), std::string(event), write_compact(payload)};
  std::vector<EventListener> listeners;
  {
    std::scoped_lock lock(mutex_);
    // An event for an unknown window fails without being logged or delivered.
    if (!windows_.contains(window)) return fail("Das Fenster „" + std::string(window) + "“ gibt es nicht.");
    emitted_.push_back(emitted);
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  // Runs on the calling thread over a copy, so a listener may add or remove listeners. One removed
  // meanwhile can still get this event.
  for (const auto& listener : listeners) listener(emitted);
  return {};
}

Result<void> HeadlessShell::emit_to(std::string_view window, std::string_view event) {
  // An event without payload goes out with a JSON null.
  return emit_to(window, event, Json());
}

std::uint64_t HeadlessShell::add_event_listener(EventListener listener) {
  std::scoped_lock lock(mutex_);
  // Ids count up from 1 and are not reused after a removal, so a stale id cannot remove a newer
  // listener.
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void HeadlessShell::remove_event_listener(std::uint64_t id) {
  std::scoped_lock lock(mutex_);
  listeners_.erase(id);
}

void HeadlessShell::set_command_handler(CommandHandler handler) {
  std::scoped_lock lock(mutex_);
  on_command_ = std::move(handler);
}

void HeadlessShell::invoke(std::string window, std::string command, std::shared_ptr<const Json> args,
                           AnswerSink sink) {
  // The responder copies the command name first; the next line moves it away, so the two cannot
  // change places.
  Responder responder(command, std::move(sink));
  auto call = std::make_shared<CommandCall>(std::move(window), std::move(command), std::move(args));
  // When the loop has ended the task is dropped and the responder, going
  // away unanswered, still answers the page.
  loop_.post([this, call, responder] { dispatch(*call, responder); });
}

// Runs on the loop's thread. A missing handler is treated like an unknown command. The reject
// takes effect because a handler that returns unknown_command has left the responder untouched;
// after an earlier answer it would be dropped.
void HeadlessShell::dispatch(const CommandCall& call, const Responder& responder) {
  CommandHandler handler;
  {
    std::scoped_lock lock(mutex_);
    handler = on_command_;
  }
  if (!handler || handler(call, responder) == Dispatch::unknown_command) {
    responder.reject(unknown_command_text(call.name()));
  }
}

// ---- tray and menus -------------------------------------------------------

Result<std::shared_ptr<Tray>> HeadlessShell::create_tray(TrayConfig config) {
  // An icon that is not a PNG is refused before any tray exists.
  if (!looks_like_png(config.icon.png)) return fail("Das Bild lässt sich nicht lesen.");
  auto tray = std::make_shared<HeadlessTray>(std::move(config));
  std::scoped_lock lock(mutex_);
  // The id is read from the tray because the configuration has been moved into it.
  if (trays_.contains(tray->id())) return fail("Das Symbol „" + tray->id() + "“ gibt es schon.");
  trays_.emplace(tray->id(), tray);
  return std::shared_ptr<Tray>(tray);
}

std::shared_ptr<Tray> HeadlessShell::tray(std::string_view id) const { return headless_tray(id); }

std::shared_ptr<HeadlessTray> HeadlessShell::headless_tray(std::string_view id) const {
  std::scoped_lock lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

Result<void> HeadlessShell::set_app_menu(std::shared_ptr<Menu> menu) {
  if (!menu) return fail("Kein Menü.");
  std::scoped_lock lock(mutex_);
  app_menu_ = std::move(menu);
  return {};
}

void HeadlessShell::set_menu_event_handler(MenuEventHandler handler) {
  std::scoped_lock lock(mutex_);
  on_menu_ = std::move(handler);
}

// ---- global shortcuts -----------------------------------------------------

void HeadlessShell::set_shortcut_handler(ShortcutHandler handler) {
  std::scoped_lock lock(mutex_);
  on_shortcut_ = std::move(handler);
}

ShortcutRegistration HeadlessShell::register_shortcut(const Shortcut& shortcut) {
  std::scoped_lock lock(mutex_);
  const auto has = [&](const std::vector<Shortcut>& list) {
    return std::find(list.begin(), list.end(), shortcut) != list.end();
  };
  // The missing service is checked first, so it is the reason given even for a combination that is
  // also taken. Registering the same shortcut twice counts as taken too.
  if (!shortcut_service_) return std::unexpected(ShortcutRefusal::no_service);
  if (has(held_elsewhere_) || has(registered_)) return std::unexpected(ShortcutRefusal::taken);
  registered_.push_back(shortcut);
  return {};
}

Result<void> HeadlessShell::unregister_shortcut(const Shortcut& shortcut) {
  std::scoped_lock lock(mutex_);
  auto it = std::find(registered_.begin(), registered_.end(), shortcut);
  // Taking back a shortcut that is not registered is an error, so a second call for the same one
  // fails.
  if (it == registered_.end()) return fail("Das Tastenkürzel ist nicht angemeldet.");
  registered_.erase(it);
  return {};
}

bool HeadlessShell::is_shortcut_registered(const Shortcut& shortcut) const {
  std::scoped_lock lock(mutex_);
  return std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end();
}

// ---- dialogs, launch at login, opener ---------------------------------------

void HeadlessShell::pick_file(OpenFileDialog dialog, FileDialogAnswer answer) {
  {
    std::scoped_lock lock(mutex_);
    // Queued dialogs keep their answer until answer_file_dialog or the destructor calls it.
    if (options_.tests_answer_dialogs) {
      file_dialogs_.emplace_back(std::move(dialog), std::move(answer));
      return;
    }
  }
  // Called with the mutex released, since the answer may open the next dialog and so lock it
  // again.
  answer(std::nullopt);
}

Result<bool> HeadlessShell::autostart_enabled() const { return login_entry_->is_enabled(); }
Result<void> HeadlessShell::enable_autostart() { return login_entry_->enable(); }
Result<void> HeadlessShell::disable_autostart() { return login_entry_->disable(); }
std::optional<std::filesystem::path> HeadlessShell::launch_agent_file() const {
  // A path is given just for the launch agent, because that is the file the program itself writes
  // over.
  if (options_.login_entry != HeadlessOptions::LoginEntryKind::launch_agent) return std::nullopt;
  return login_entry_file_;
}

Result<void> HeadlessShell::open_url(std::string_view url) { return platform::run_open({std::string(url)}); }

Result<void> HeadlessShell::open_path(const std::filesystem::path& path) {
  return platform::run_open({path.string()});
}

// ---- inspection ------------------------------------------------------------

std::vector<EmittedEvent> HeadlessShell::emitted() const {
  std::scoped_lock lock(mutex_);
  return emitted_;
}

void HeadlessShell::clear_emitted() {
  std::scoped_lock lock(mutex_);
  emitted_.clear();
}

std::shared_ptr<Menu> HeadlessShell::app_menu() const {
  std::scoped_lock lock(mutex_);
  return app_menu_;
}

std::optional<ActivationPolicy> HeadlessShell::activation_policy() const {
  std::scoped_lock lock(mutex_);
  return activation_policy_;
}

std::vector<Shortcut> HeadlessShell::registered_shortcuts() const {
  std::scoped_lock lock(mutex_);
  return registered_;
}

std::vector<OpenFileDialog> HeadlessShell::open_file_dialogs() const {
  std::scoped_lock lock(mutex_);
  std::vector<OpenFileDialog> out;
  for (const auto& [dialog, answer] : file_dialogs_) out.push_back(dialog);
  return out;
}

bool HeadlessShell::restart_requested() const {
  std::scoped_lock lock(mutex_);
  return restart_;
}

// ---- what a person does --------------------------------------------------------

void HeadlessShell::deliver_shortcut(const Shortcut& shortcut, ShortcutEvent event, std::optional<KeyTime> at) {
  ShortcutHandler handler;
  {
    std::scoped_lock lock(mutex_);
    handler = on_shortcut_;
  }
  // The cast keeps the low 32 bits: an uptime of 4294967301 ms is delivered as 5, so key times can
  // jump back to small values.
  const KeyTime time = at.value_or(static_cast<KeyTime>(uptime_ms()));
  if (handler) run_guarded("shortcut", [&] { handler(shortcut, event, time); });
}

bool HeadlessShell::press_shortcut(const Shortcut& shortcut, std::optional<KeyTime> at) {
  if (!is_shortcut_registered(shortcut)) return false;
  deliver_shortcut(shortcut, ShortcutEvent::pressed, at);
  return true;
}

// Checks the registration and not whether a press came before. If the shortcut was unregistered
// while held, the release is not delivered.
bool HeadlessShell::release_shortcut(const Shortcut& shortcut, std::optional<KeyTime> at) {
  if (!is_shortcut_registered(shortcut)) return false;
  deliver_shortcut(shortcut, ShortcutEvent::released, at);
  return true;
}

// Affects later registrations; a shortcut this shell has already registered stays registered.
void HeadlessShell::hold_shortcut_elsewhere(const Shortcut& shortcut) {
  std::scoped_lock lock(mutex_);
  held_elsewhere_.push_back(shortcut);
}

// Existing registrations stay in the list and can still be pressed; just new ones are refused.
void HeadlessShell::remove_shortcut_service() {
  std::scoped_lock lock(mutex_);
  shortcut_service_ = false;
}

void HeadlessShell::choose_menu_item(std::string id) {
  loop_.post([this, id = std::move(id)] {
    MenuEventHandler handler;
    {
      std::scoped_lock lock(mutex_);
      handler = on_menu_;
    }
    if (handler) handler(id);
  });
}

void HeadlessShell::close_window(std::string label) {
  loop_.post([this, label = std::move(label)] { on_close_requested(label); });
}

// Closes a window in two steps: the handler may first prevent it, then the window leaves the map
// and the handler hears that it is destroyed.
void HeadlessShell::on_close_requested(const std::string& label) {
  auto window = headless_window(label);
  // Two close requests may be queued for one window; the second finds nothing and ends here.
  if (!window) return;
  WindowEventHandler handler;
  {
    std::scoped_lock lock(mutex_);
    handler = on_window_event_;
  }
  WindowEvent close{WindowEventKind::close_requested};
  if (handler) handler(label, close);
  // The handler's objection leaves the window in place, and no destroyed event follows.
  if (close.close_prevented) return;

  bool last = false;
  {
    std::scoped_lock lock(mutex_);
    // Removed before the destroyed event, so a handler that looks the label up finds no window and
    // may use the name again. The local pointer keeps the object alive for mark_destroyed.
    windows_.erase(label);
    last = windows_.empty();
  }
  window->mark_destroyed();
  WindowEvent destroyed{WindowEventKind::destroyed};
  if (handler) handler(label, destroyed);
  // Closing the last window asks for an exit without a code, which the run event handler can still
  // prevent.
  if (last) request_exit(std::nullopt);
}

void HeadlessShell::reopen() {
  loop_.post([this] {
    RunEventHandler handler;
    {
      std::scoped_lock lock(mutex_);
      handler = on_run_event_;
    }
    RunEvent event{RunEventKind::reopen, std::nullopt};
    if (handler) handler(event);
  });
}

bool HeadlessShell::answer_file_dialog(std::optional<FileChoice> choice) {
  FileDialogAnswer answer;
  {
    std::scoped_lock lock(mutex_);
    if (file_dialogs_.empty()) return false;
    // Taken off the queue before it is called, so an answer that opens another dialog or answers
    // the next one finds the queue in order.
    answer = std::move(file_dialogs_.front().second);
    file_dialogs_.pop_front();
  }
  answer(std::move(choice));
  return true;
}

void HeadlessShell::set_cursor_position(std::optional<CursorPosition> cursor) {
  std::scoped_lock lock(mutex_);
  options_.cursor = cursor;
}

// Later queries and new windows use the new list, and its first entry becomes the primary monitor.
// Windows that already exist are not told here.
void HeadlessShell::set_monitors(std::vector<Monitor> monitors) {
  std::scoped_lock lock(mutex_);
  options_.monitors = std::move(monitors);
}

}  // namespace plappino::shell
