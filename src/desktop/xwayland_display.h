#pragma once
// Whether the program's X display is an XWayland server: the X11 side of
// a Wayland session, whatever compositor and window manager run it.
typedef struct _GdkDisplay GdkDisplay;

namespace plappino::desktop {

// There the window manager is the compositor's own (weston's, wlroots',
// mutter's, KWin's), and each treats a window it manages in its own way:
// one frames it in a window that takes every click, another floats it in
// the middle of the screen and gives it the keyboard, whatever its hints
// say. A window that must stay where it is put and never take the focus is
// therefore left to none of them there. Told by the server itself (its
// XWAYLAND extension, or the names it gives its outputs), not by the
// window manager's name: nothing waits for one to announce itself.
bool is_xwayland_display(GdkDisplay* display);

}  // namespace plappino::desktop
