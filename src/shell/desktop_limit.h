#pragma once
// What the desktop cannot do for the program, as a shell backend finds it.

namespace plappino::shell {

enum class DesktopLimit {
  no_tray_area,         // no panel shows status icons: the tray icon is nowhere to be seen
  keys_reach_x11_only,  // a Wayland session: the shortcut and the typed text reach X11 programs alone
  no_x11,               // a Wayland session without X11 (XWayland): no shortcut, and no text typed anywhere
};

}  // namespace plappino::shell
