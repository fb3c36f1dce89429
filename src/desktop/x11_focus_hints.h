#pragma once
// What an X11 window that takes no focus tells the window manager.
typedef struct _GtkWidget GtkWidget;

namespace plappino::desktop {

// The toolkit lists WM_TAKE_FOCUS among the protocols of every window it
// makes on X11: a window manager that sees it asks the window to take the
// focus itself, and some then take the focus from the window that had it
// (no X window keeps the keyboard), whatever the window's input hint says.
// Leaves it out of the window's protocols from now on, also when its
// native window is made again, and takes back the mark of asking for
// attention whenever a window manager puts it on the window.
void offer_no_focus_taking(GtkWidget* window);

}  // namespace plappino::desktop
