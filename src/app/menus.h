#pragma once
// The application menu and the tray menu as set-up builds them. What the
// tray items do, and how they change while recording, belongs to the tray.
#include <memory>
#include <string>
#include <string_view>

#include "app/core.h"
#include "shell/menu.h"

namespace plappino::app {

// "Plappino", "Bearbeiten" and "Fenster", each with the shell's standard items.
std::shared_ptr<shell::Menu> build_app_menu();

// The tray menu with its handles: `hotkey` carries "Diktieren: " and
// `hotkey_label`; the three recording items are made but kept out of the
// menu. The handles come in the `TrayState` form, shown kind none and icon
// idle, ready to be stored in one step.
TrayState build_tray_menu(std::string_view hotkey_label);

}  // namespace plappino::app
