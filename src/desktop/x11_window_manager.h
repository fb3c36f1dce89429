#pragma once
// What the X11 window manager does with the program's windows, by the
// name it gives itself.
typedef struct _GdkDisplay GdkDisplay;

namespace plappino::desktop {

// True where the window manager puts each window it manages into a frame
// window that takes every click on it, the window's input shape
// notwithstanding: weston's for its XWayland. A window there that has to
// pass clicks on to the window below must stay unmanaged. Openbox, mutter
// and KWin honour the input shape of the windows they manage.
// Where no window manager has announced itself yet, one is waited for a
// while: an XWayland server's starts with the server and may not have
// announced itself when the program connects.
bool window_manager_ignores_input_shape(GdkDisplay* display);

}  // namespace plappino::desktop
