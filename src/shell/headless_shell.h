#pragma once
// The headless backend of the shell: a real main-thread event loop, with
// windows, tray and menus kept as state that tests read, and everything a
// person would do (shortcut presses, menu choices, dialog answers, closing
// a window, reopening the application) injected by calls below. Pages are
// reached through the page bridge, which uses `invoke` and the event
// listeners of the interface.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/headless_window.h"
#include "shell/login_entry.h"
#include "shell/main_loop.h"
#include "shell/shell.h"

namespace plappino::shell {

struct HeadlessOptions {
  // The first one is the primary monitor; empty: no monitor at all.
  std::vector<Monitor> monitors = {default_monitor()};
  std::optional<CursorPosition> cursor = CursorPosition{100, 100};
  // The launch-at-login entry: a launch agent (as on the simulated Mac,
  // where the program writes its own property list over it), or the
  // desktop's XDG autostart entry, complete as written (then the shell's
  // `launch_agent_file` answers none).
  enum class LoginEntryKind { launch_agent, xdg_autostart };
  LoginEntryKind login_entry = LoginEntryKind::launch_agent;
  std::string login_entry_name = "Voxhafen";
  // None: the kind's own place for `login_entry_name`.
  std::optional<std::filesystem::path> login_entry_file = {};
  // Starts the program again after `restart` ended the loop; by default the
  // running executable replaces itself with its own arguments.
  std::function<void()> relaunch = {};
  // Open-file dialogs wait for a test to answer them (`answer_file_dialog`).
  // Otherwise a dialog answers as cancelled at once: nobody can see it.
  bool tests_answer_dialogs = false;
  // SIGTERM and SIGINT quit as the tray's Quit does (the program's shell;
  // tests keep the signals' default).
  bool quit_on_exit_signals = false;
  // Window calls from other threads first wait this long for the main
  // thread, as a desktop backend's calls run there; none: they do not wait.
  std::optional<std::chrono::milliseconds> window_calls_wait_for_main = {};

  // A 1440 x 900 point screen at scale 2 with a menu bar of 25 points.
  static Monitor default_monitor();
};

class HeadlessShell final : public Shell {
 public:
  explicit HeadlessShell(HeadlessOptions options = {});
  ~HeadlessShell() override;

  // ---- Shell
  Result<int> run(SetupStep setup, RunEventHandler on_run_event) override;
  void run_on_main(std::function<void()> task) override;
  bool run_on_main_wait(std::function<void()> task, std::chrono::milliseconds limit) override;
  bool is_main_thread() const override;
  void request_exit(std::optional<int> exit_code) override;
  void restart() override;
  void set_activation_policy(ActivationPolicy policy) override;

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  std::shared_ptr<Window> window(std::string_view label) const override;
  std::vector<std::shared_ptr<Window>> windows() const override;
  void set_window_event_handler(WindowEventHandler handler) override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Monitor> monitor_from_point(double x, double y) const override;
  std::vector<Monitor> monitors() const override;
  std::optional<CursorPosition> cursor_position() const override;

  Result<void> emit_to(std::string_view window, std::string_view event, const Json& payload) override;
  Result<void> emit_to(std::string_view window, std::string_view event) override;
  std::uint64_t add_event_listener(EventListener listener) override;
  void remove_event_listener(std::uint64_t id) override;
  void set_command_handler(CommandHandler handler) override;
  void invoke(std::string window, std::string command, std::shared_ptr<const Json> args,
              AnswerSink sink) override;

  Result<std::shared_ptr<Tray>> create_tray(TrayConfig config) override;
  std::shared_ptr<Tray> tray(std::string_view id) const override;
  Result<void> set_app_menu(std::shared_ptr<Menu> menu) override;
  void set_menu_event_handler(MenuEventHandler handler) override;

  void set_shortcut_handler(ShortcutHandler handler) override;
  ShortcutRegistration register_shortcut(const Shortcut& shortcut) override;
  Result<void> unregister_shortcut(const Shortcut& shortcut) override;
  bool is_shortcut_registered(const Shortcut& shortcut) const override;

  void pick_file(OpenFileDialog dialog, FileDialogAnswer answer) override;

  Result<bool> autostart_enabled() const override;
  Result<void> enable_autostart() override;
  Result<void> disable_autostart() override;
  std::optional<std::filesystem::path> launch_agent_file() const override;

  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;

  // ---- what tests read
  std::shared_ptr<HeadlessWindow> headless_window(std::string_view label) const;
  std::shared_ptr<HeadlessTray> headless_tray(std::string_view id) const;
  std::vector<EmittedEvent> emitted() const;
  void clear_emitted();
  std::shared_ptr<Menu> app_menu() const;
  std::optional<ActivationPolicy> activation_policy() const;
  std::vector<Shortcut> registered_shortcuts() const;
  std::vector<OpenFileDialog> open_file_dialogs() const;
  bool restart_requested() const;
  // Threads of the program that wait for the main thread right now (through
  // `run_on_main_wait` or a window call), and the waits that ran out.
  int threads_waiting_for_main() const { return waiting_for_main_.load(); }
  int main_waits_missed() const { return main_waits_missed_.load(); }

  // ---- what a person does
  // Delivered on the calling thread, as the shortcut service does; false
  // (nothing delivered) when the shortcut is not registered. Without `at`
  // the key time is the uptime clock's milliseconds, cut to 32 bits as a
  // display server's.
  bool press_shortcut(const Shortcut& shortcut, std::optional<KeyTime> at = std::nullopt);
  bool release_shortcut(const Shortcut& shortcut, std::optional<KeyTime> at = std::nullopt);
  // Another program holds this combination: registering it fails.
  void hold_shortcut_elsewhere(const Shortcut& shortcut);
  // The session offers no global shortcuts (a Wayland session without
  // X11): registering any fails.
  void remove_shortcut_service();
  // Queued to the main thread, as a click would be.
  void choose_menu_item(std::string id);
  void close_window(std::string label);
  void reopen();
  // Answers the oldest open file dialog; false when none is open.
  bool answer_file_dialog(std::optional<FileChoice> choice);
  void set_cursor_position(std::optional<CursorPosition> cursor);
  void set_monitors(std::vector<Monitor> monitors);

 private:
  void deliver_shortcut(const Shortcut& shortcut, ShortcutEvent event, std::optional<KeyTime> at);
  void take_focus_from_others(HeadlessWindow* focused);
  void dispatch(const CommandCall& call, const Responder& responder);
  void on_close_requested(const std::string& label);
  bool wait_for_main(std::function<void()> task, std::chrono::milliseconds limit);

  HeadlessOptions options_;
  std::filesystem::path login_entry_file_;
  std::unique_ptr<LoginEntry> login_entry_;
  MainLoop loop_;

  mutable std::mutex mutex_;
  RunEventHandler on_run_event_;
  WindowEventHandler on_window_event_;
  CommandHandler on_command_;
  MenuEventHandler on_menu_;
  ShortcutHandler on_shortcut_;
  std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<HeadlessTray>, std::less<>> trays_;
  std::map<std::uint64_t, EventListener> listeners_;
  std::uint64_t next_listener_ = 1;
  std::vector<EmittedEvent> emitted_;
  std::shared_ptr<Menu> app_menu_;
  std::optional<ActivationPolicy> activation_policy_;
  std::vector<Shortcut> registered_;
  std::vector<Shortcut> held_elsewhere_;
  bool shortcut_service_ = true;
  std::deque<std::pair<OpenFileDialog, FileDialogAnswer>> file_dialogs_;
  std::optional<int> exit_code_;
  bool restart_ = false;
  std::atomic<int> waiting_for_main_{0};
  std::atomic<int> main_waits_missed_{0};
};

}  // namespace plappino::shell
