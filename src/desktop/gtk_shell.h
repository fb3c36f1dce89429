#pragma once
// The desktop backend of the shell on Linux: GTK's main loop on the main
// thread, windows showing the pages in WebKitGTK through a URI scheme of our
// own, the tray as a status notifier item, global shortcuts grabbed on X11.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/gtk_page_window.h"
#include "desktop/main_thread.h"
#include "desktop/x11_hotkeys.h"
#include "shell/xdg_autostart.h"
#include "shell/bridge_content.h"
#include "shell/shell.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace plappino::desktop {

class GtkTray;
class TrayAreaWatch;

// Opens the display on the calling thread, which becomes the main thread.
// False when no display answers: the program then runs headless. Where an
// X11 display is named the windows go there, also in a Wayland session:
// the shortcut, the typed keys and the clipboard go through X11, and only
// there can the bar be placed, kept above and kept from taking the focus.
bool open_display();

class GtkShell final : public shell::Shell, public MainThread {
 public:
  // On the main thread, after `open_display`. `content`: what the pages are
  // served from; `app_name`: the autostart entry's name.
  GtkShell(shell::WebContent content, std::string app_name);
  ~GtkShell() override;

  Result<int> run(shell::SetupStep setup, shell::RunEventHandler on_run_event) override;
  void run_on_main(std::function<void()> task) override;
  bool run_on_main_wait(std::function<void()> task, std::chrono::milliseconds limit) override;
  bool run_wait(std::function<void()> task, std::chrono::milliseconds limit) override;
  bool run_wait_or_late(std::function<void()> task, std::chrono::milliseconds limit) override;
  bool is_main_thread() const override;
  void request_exit(std::optional<int> exit_code) override;
  void restart() override;
  void set_activation_policy(shell::ActivationPolicy policy) override;

  Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig& config) override;
  std::shared_ptr<shell::Window> window(std::string_view label) const override;
  std::vector<std::shared_ptr<shell::Window>> windows() const override;
  void set_window_event_handler(shell::WindowEventHandler handler) override;
  std::optional<shell::Monitor> primary_monitor() const override;
  std::optional<shell::Monitor> monitor_from_point(double x, double y) const override;
  std::vector<shell::Monitor> monitors() const override;
  std::optional<shell::CursorPosition> cursor_position() const override;

  Result<void> emit_to(std::string_view window, std::string_view event, const Json& payload) override;
  Result<void> emit_to(std::string_view window, std::string_view event) override;
  std::uint64_t add_event_listener(shell::EventListener listener) override;
  void remove_event_listener(std::uint64_t id) override;
  void set_command_handler(shell::CommandHandler handler) override;
  void invoke(std::string window, std::string command, std::shared_ptr<const Json> args,
              shell::AnswerSink sink) override;

  Result<std::shared_ptr<shell::Tray>> create_tray(shell::TrayConfig config) override;
  std::shared_ptr<shell::Tray> tray(std::string_view id) const override;
  Result<void> set_app_menu(std::shared_ptr<shell::Menu> menu) override;
  void set_menu_event_handler(shell::MenuEventHandler handler) override;
  void set_desktop_limit_handler(shell::DesktopLimitHandler handler) override;

  void set_shortcut_handler(shell::ShortcutHandler handler) override;
  shell::ShortcutRegistration register_shortcut(const shell::Shortcut& shortcut) override;
  Result<void> unregister_shortcut(const shell::Shortcut& shortcut) override;
  bool is_shortcut_registered(const shell::Shortcut& shortcut) const override;

  void pick_file(shell::OpenFileDialog dialog, shell::FileDialogAnswer answer) override;

  Result<bool> autostart_enabled() const override;
  Result<void> enable_autostart() override;
  Result<void> disable_autostart() override;

  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(const std::filesystem::path& path) override;

  // A second start of the program: the run-event handler sees a reopen.
  void reopen();

 private:
  bool post(std::function<void()> task);
  bool wait_on_main(std::function<void()> task, std::chrono::milliseconds limit, WhenLate when_late);
  static int drain_one(void* self);
  void start_web_context();
  void follow_menus_soon();
  std::vector<std::shared_ptr<GtkTray>> all_trays() const;
  WebKitWebView* any_web_view() const;
  void on_page_message(const std::string& label, const std::string& message, std::function<void(std::string)> reply);
  bool on_close_requested(const std::string& label);
  void on_window_event(const std::string& label, shell::WindowEventKind kind);
  void on_menu_item(const std::string& id);
  void report_limit(shell::DesktopLimit limit, bool holds);
  // Main thread.
  void watch_tray_area();
  std::vector<shell::Monitor> monitors_now() const;

  const shell::WebContent content_;
  shell::XdgAutostart autostart_;
  X11Hotkeys hotkeys_;
  WebKitWebContext* web_ = nullptr;

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::optional<std::thread::id> main_thread_;
  bool ended_ = false;
  shell::RunEventHandler on_run_event_;
  shell::WindowEventHandler on_window_event_;
  shell::CommandHandler on_command_;
  shell::MenuEventHandler on_menu_;
  shell::DesktopLimitHandler on_limit_;
  // Limits found before anyone listened, handed over with the handler.
  std::vector<std::pair<shell::DesktopLimit, bool>> unheard_limits_;
  std::unique_ptr<TrayAreaWatch> tray_area_;
  shell::ShortcutHandler on_shortcut_;
  std::map<std::string, std::shared_ptr<GtkPageWindow>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<GtkTray>, std::less<>> trays_;
  std::map<std::uint64_t, shell::EventListener> listeners_;
  std::uint64_t next_listener_ = 1;
  std::optional<int> exit_code_;
  bool restart_ = false;
  std::atomic<bool> menus_changed_{false};
  std::atomic<bool> reopen_queued_{false};
};

}  // namespace plappino::desktop
