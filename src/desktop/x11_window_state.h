#pragma once
// A window's state as its X11 window manager keeps it (_NET_WM_STATE).
typedef struct _XDisplay Display;

namespace plappino::desktop {

// Whether the window's state holds `state` (an atom such as
// _NET_WM_STATE_DEMANDS_ATTENTION); false where it cannot be read.
bool window_state_holds(Display* x, unsigned long window, unsigned long state);

// Asks the window manager, as the window's program does, to put `state` on
// the window or to take it off.
void request_window_state(Display* x, unsigned long window, unsigned long state, bool on);

}  // namespace plappino::desktop
