#include "app/windows.h"

#include <algorithm>
#include <atomic>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_context.h"

namespace plappino::app {
namespace {

std::atomic<void (*)(const AppHandle&)> g_shown_hook{nullptr};

// Points of a work area's height kept for a window's frame: the window
// manager adds its title bar above what the window asks for.
constexpr double kFrameAllowance = 40;

// What a window with its frame may take of the monitor's work area, in
// points; none where the monitor does not say.
std::optional<shell::LogicalSize> room_in_work_area(const shell::Monitor& monitor) {
  if (monitor.scale_factor <= 0 || monitor.work_area_size.width == 0 || monitor.work_area_size.height == 0)
    return std::nullopt;
  return shell::LogicalSize{static_cast<double>(monitor.work_area_size.width) / monitor.scale_factor,
                            static_cast<double>(monitor.work_area_size.height) / monitor.scale_factor - kFrameAllowance};
}

shell::LogicalSize at_most(shell::LogicalSize size, shell::LogicalSize room) {
  return {std::min(size.width, room.width), std::min(size.height, room.height)};
}

}  // namespace

double main_window_height(const std::optional<shell::Monitor>& primary) {
  double height = 700;
  if (primary && primary->scale_factor > 0) {
    height = static_cast<double>(primary->size.height) / primary->scale_factor - 80;
  }
  return std::clamp(height, 520.0, 860.0);
}

shell::WindowConfig main_window_config(const std::optional<shell::Monitor>& primary, bool visible) {
  shell::WindowConfig config;
  config.label = std::string(shell::kMainWindow);
  config.page = "index.html";
  config.title = std::string(kProductName);
  config.size = {760, main_window_height(primary)};
  config.min_size = shell::LogicalSize{440, 520};
  // A small screen at a large scale has fewer points than the window's
  // least size: the window never opens larger than the work area.
  if (const auto room = primary ? room_in_work_area(*primary) : std::nullopt) {
    config.size = at_most(config.size, *room);
    config.min_size = at_most(*config.min_size, *room);
  }
  config.visible = visible;
  return config;
}

shell::WindowConfig bar_window_config() {
  shell::WindowConfig config;
  config.label = std::string(shell::kOverlayWindow);
  config.page = "overlay.html";
  config.title = std::string(kProductName) + " Aufnahme";
  config.size = {760, 80};
  config.visible = false;
  config.resizable = false;
  config.decorations = false;
  config.transparent = true;
  config.always_on_top = true;
  config.visible_on_all_workspaces = true;
  config.focused = false;
  config.focusable = false;
  config.shadow = false;
  config.accept_first_mouse = true;
  return config;
}

Result<std::shared_ptr<shell::Window>> create_main_window(shell::Shell& shell, bool visible) {
  return shell.create_window(main_window_config(shell.primary_monitor(), visible));
}

Result<std::shared_ptr<shell::Window>> create_bar_window(shell::Shell& shell) {
  auto bar = PLAPPINO_TRY(shell.create_window(bar_window_config()));
  // Before it first shows, so that no click meant for the window below is
  // taken: the bar takes clicks only on the buttons its page reports.
  (void)bar->set_input_region({});
  (void)bar->make_non_activating_panel();
  return bar;
}

void set_main_window_shown_hook(void (*hook)(const AppHandle& app)) { g_shown_hook.store(hook); }

void show_main_window(const AppHandle& app, std::optional<std::string_view> tab) {
  if (auto hook = g_shown_hook.load()) hook(app);
  auto window = app.shell->window(shell::kMainWindow);
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
  if (tab) (void)app.shell->emit_to(shell::kMainWindow, "tab", Json(std::string(*tab)));
}

}  // namespace plappino::app
