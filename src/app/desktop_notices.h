#pragma once
// What the desktop cannot do for the program (no tray area, a Wayland
// session), told when it comes to hold: on standard error at once, and in
// the main window, whose page shows each notice until the person closes it
// or the limit passes (a panel for the tray icon came after all).
#include <vector>

#include "app/app_handle.h"
#include "base/json.h"

namespace plappino::app {

// The shell's handler of the limits it finds (main thread). A limit that
// holds is told once, however often the desktop reports it; one that passed
// is withdrawn, and told again should it come back.
void follow_desktop_limit(const AppHandle& app, shell::DesktopLimit limit, bool holds);

// The notices of these limits for the page: {id, title, text} each.
Json desktop_notices_view(const std::vector<shell::DesktopLimit>& limits);

}  // namespace plappino::app
