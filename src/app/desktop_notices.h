#pragma once
// What the desktop cannot do for the program (no tray area, a Wayland
// session), told once per run: on standard error at once, and in the main
// window, whose page shows each notice until the person closes it.
#include <vector>

#include "app/app_handle.h"
#include "base/json.h"

namespace plappino::app {

// The shell's handler of the limits it finds (main thread). A limit told
// before is not told again.
void tell_desktop_limit(const AppHandle& app, shell::DesktopLimit limit);

// The notices of these limits for the page: {id, title, text} each.
Json desktop_notices_view(const std::vector<shell::DesktopLimit>& limits);

}  // namespace plappino::app
