#include "app/setup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "app/account.h"
#include "app/app_context.h"
#include "app/bar.h"
#include "app/calendar_commands.h"
#include "app/call_watcher.h"
#include "app/desktop_notices.h"
#include "app/launch_at_login.h"
#include "app/maintenance.h"
#include "app/menus.h"
#include "app/notices.h"
#include "app/recordings_host.h"
#include "app/recovery.h"
#include "app/shortcut.h"
#include "app/slots.h"
#include "app/stored_settings.h"
#include "app/tray.h"
#include "app/tray_pictures.h"
#include "app/windows.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/whole_file.h"
#include "platform/install_marker.h"
#include "platform/relaunch.h"
#include "recordings/awaiting_recovery.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;

// True when the marker was there and is gone now.
bool take_marker(const fs::path& path) {
  std::error_code ec;
  return fs::remove(path, ec) && !ec;
}

Result<void> build_tray(const AppHandle& app, const std::string& hotkey_label) {
  TrayState tray = build_tray_menu(hotkey_label);
  shell::TrayConfig config;
  config.id = std::string(kTrayId);
  config.icon = tray_picture(false);
  config.tooltip = std::string(kTrayTooltip);
  config.menu = tray.menu;
  config.menu_on_left_click = true;
  (void)PLAPPINO_TRY(app.shell->create_tray(std::move(config)));
  app.shell->set_menu_event_handler([app](const std::string& id) { on_tray_menu(app, id); });
  *app.core->tray.lock() = std::move(tray);
  return {};
}

// A recording whose claim another task held too long is recovered again
// after this pause, until none is left.
constexpr std::chrono::seconds kRecoveryRetryPause{10};

// Recovers `names` again after the pause, and wakes the worker for what
// that queued.
void retry_recovery(const AppHandle& app, std::set<std::string> names) {
  if (names.empty()) return;
  app.tasks().after(kRecoveryRetryPause, [app, names = std::move(names)] {
    app.tasks().post_blocking("recovery", [app, names] {
      RecoveryPass pass;
      run_guarded("recovery", [&] { pass = recover_recordings(store::recordings_dir(), names, app.core->busy, now_ms()); });
      if (pass.resumed > 0) start_resume_notice(app);
      app.core->wake->notify();
      retry_recovery(app, std::move(pass.skipped));
    });
  });
}

// Recovery reads every earlier recording and may convert many segments:
// it runs in the background so that the shortcut answers at once. The
// worker starts after its first pass, whatever came of it; what recovery
// has not taken yet it leaves alone, so it never sends a recording before
// its parts are closed and it is queued, nor takes a crashed meeting for
// one that records now.
void recover_then_start_worker(const AppHandle& app, std::set<std::string> left) {
  recordings::await_recovery(left);
  app.tasks().post_blocking("recovery", [app, left = std::move(left)] {
    RecoveryPass pass;
    run_guarded("recovery", [&] {
      remove_interrupted_writes(store::data_dir());
      pass = recover_recordings(store::recordings_dir(), left, app.core->busy, now_ms());
    });
    if (pass.resumed > 0) start_resume_notice(app);
    start_worker(app);
    retry_recovery(app, std::move(pass.skipped));
  });
}

}  // namespace

void repair_launch_agent(shell::Shell& shell) {
  const auto path = shell.launch_agent_file();
  if (!path) return;
  const auto enabled = shell.autostart_enabled();
  if (!enabled || !*enabled) return;
  const auto executable = platform::own_executable();
  if (executable.empty()) return;
  const std::string wanted = launch_agent_plist(executable.string());
  if (read_whole_file(*path).value_or("") == wanted) return;
  std::ofstream(*path, std::ios::binary | std::ios::trunc) << wanted;
}

void enable_launch_at_login_once(shell::Shell& shell, const fs::path& data_dir, bool installed) {
  if (!installed) return;
  const auto marker = data_dir / kAutostartDefaultMarker;
  std::error_code ec;
  (void)fs::status(marker, ec);
  if (!ec) return;
  const auto enabled = shell.autostart_enabled();
  const bool on = (enabled && *enabled) || enable_launch_at_login(shell);
  // Without the marker the next start tries again.
  if (on) std::ofstream(marker, std::ios::binary | std::ios::trunc) << "1";
}

Result<void> setup(const AppHandle& app, bool first_run) {
  shell::Shell& shell = *app.shell;
  const auto data_dir = store::data_dir();
  // Before anything of this run can make a recording folder.
  auto left = list_left_folders(store::recordings_dir());

  set_main_window_shown_hook(check_updates_before_showing);
  shell.set_activation_policy(shell::ActivationPolicy::regular);
  (void)PLAPPINO_TRY(shell.set_app_menu(build_app_menu()));
  const bool reopened = take_marker(data_dir / kReopenWindowMarker);
  (void)PLAPPINO_TRY(create_main_window(shell, first_run || reopened));
  (void)PLAPPINO_TRY(create_bar_window(shell));
  shell.set_desktop_limit_handler(
      [app](shell::DesktopLimit limit, bool holds) { follow_desktop_limit(app, limit, holds); });
  repair_launch_agent(shell);
  enable_launch_at_login_once(shell, data_dir,
                              platform::find_install_folder(platform::own_executable()).has_value());

  refresh_key_names(shell);
  const std::string hotkey = app.core->state.lock()->settings.hotkey;
  // The shortcut is taken before the tray icon shows: a person who sees
  // the icon may press the shortcut at once.
  if (auto registered = register_hotkey(app, hotkey); !registered) {
    hotkey_problem().set(registered.error());
    std::fprintf(stderr, "Plappino: %s\n", registered.error().c_str());
    show_main_window(app, "einstellungen");
  }
  (void)PLAPPINO_TRY(build_tray(app, hotkey_label(hotkey)));
  tell_settings_stand_in(app);

  refresh_account(app);
  start_crash_report_pass(app);
  start_hang_watchdog(app);
  if (const char* failure = std::getenv("PLAPPINO_TEST_FAILURE")) start_failure_test_hook(app, failure);
  recover_then_start_worker(app, std::move(left));
  start_call_watcher(app);
  start_calendar_poll(app);
  start_update_loop(app);
  return {};
}

}  // namespace plappino::app
