#pragma once
// The application's two windows: the main window with the settings,
// meetings, history, account and help pages, and the recording bar, a
// floating panel that never takes the keyboard focus. Both are created once
// by set-up and only hidden and shown afterwards.
#include <memory>
#include <optional>
#include <string_view>

#include "app/app_handle.h"
#include "base/result.h"
#include "shell/shell.h"

namespace plappino::app {

// Points: the primary monitor's height less 80, kept within 520 to 860;
// 700 without a monitor.
double main_window_height(const std::optional<shell::Monitor>& primary);

// The main window's size and least size fit into the primary monitor's
// work area, with room for the window's frame.
shell::WindowConfig main_window_config(const std::optional<shell::Monitor>& primary, bool visible);
shell::WindowConfig bar_window_config();

Result<std::shared_ptr<shell::Window>> create_main_window(shell::Shell& shell, bool visible);
// Creates the bar hidden, lets clicks pass through it and makes it a
// non-activating panel; only the creation itself can fail, the panel's
// adjustments leave an ordinary window when the shell cannot make them.
Result<std::shared_ptr<shell::Window>> create_bar_window(shell::Shell& shell);

// Runs at every showing of the main window, before it shows: the automatic
// update check. Set-up installs it, so a window shown in tests starts none.
void set_main_window_shown_hook(void (*hook)(const AppHandle& app));

// Shows, restores and focuses the main window, then switches its page to
// `tab` ("einstellungen", "verlauf", "meetings") when one is given. Every
// failure is ignored.
void show_main_window(const AppHandle& app, std::optional<std::string_view> tab = std::nullopt);

}  // namespace plappino::app
