#include "app/setup.h"

#include <fstream>
#include <sstream>
#include <string>

#include "app/app_context.h"
#include "app/launch_at_login.h"
#include "app/menus.h"
#include "app/recovery.h"
#include "app/windows.h"
#include "base/clock.h"
#include "platform/relaunch.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;

std::string read_text_or_empty(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return in.bad() ? std::string() : text.str();
}

// True when the marker was there and is gone now.
bool take_marker(const fs::path& path) {
  std::error_code ec;
  return fs::remove(path, ec) && !ec;
}

void on_tray_item(const AppHandle& app, const std::string& id) {
  if (id == "settings") {
    show_main_window(app, "einstellungen");
  } else if (id == "history") {
    show_main_window(app, "verlauf");
  } else if (id == "meetings") {
    show_main_window(app, "meetings");
  }
}

// The tray's idle image until the tray's own images are built in.
std::vector<std::uint8_t> tray_idle_icon() {
  const auto icon = lookup_asset("/icon.png");
  if (!icon) return {};
  return {icon->bytes.begin(), icon->bytes.end()};
}

Result<void> build_tray(const AppHandle& app, const std::string& hotkey_label) {
  TrayState tray = build_tray_menu(hotkey_label);
  shell::TrayConfig config;
  config.id = "voxhafen";
  config.icon_png = tray_idle_icon();
  config.icon_is_template = true;
  config.tooltip = std::string(kProductName);
  config.menu = tray.menu;
  config.menu_on_left_click = true;
  (void)PLAPPINO_TRY(app.shell->create_tray(std::move(config)));
  app.shell->set_menu_event_handler([app](const std::string& id) { on_tray_item(app, id); });
  *app.core->tray.lock() = std::move(tray);
  return {};
}

// Recovering many left segments takes a while; it runs before anything
// watches the main thread for hangs.
std::size_t recover(const fs::path& data_dir) {
  remove_interrupted_writes(data_dir);
  return recover_recordings(store::recordings_dir(), now_ms());
}

}  // namespace

void repair_launch_agent(shell::Shell& shell) {
  const auto enabled = shell.autostart_enabled();
  if (!enabled || !*enabled) return;
  const auto executable = platform::own_executable();
  if (executable.empty()) return;
  const std::string wanted = launch_agent_plist(executable.string());
  const auto path = launch_agent_path();
  if (read_text_or_empty(path) == wanted) return;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << wanted;
}

void enable_launch_at_login_once(shell::Shell& shell, const fs::path& data_dir) {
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

  shell.set_activation_policy(shell::ActivationPolicy::regular);
  (void)PLAPPINO_TRY(shell.set_app_menu(build_app_menu()));
  const bool reopened = take_marker(data_dir / kReopenWindowMarker);
  (void)PLAPPINO_TRY(create_main_window(shell, first_run || reopened));
  (void)PLAPPINO_TRY(create_bar_window(shell));
  repair_launch_agent(shell);
  enable_launch_at_login_once(shell, data_dir);

  const std::string hotkey = app.core->state.lock()->settings.hotkey;
  (void)PLAPPINO_TRY(build_tray(app, hotkey));

  const std::size_t resumed = recover(data_dir);
  (void)resumed;  // the resume notice follows with the bar's notices
  return {};
}

}  // namespace plappino::app
