#pragma once
// What an X11 window tells the window manager about the focus: that it
// takes none, or when the person asked for it.
#include <cstdint>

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

// The time to go with a request to bring the window to the front for the
// person: the event being handled where there is one (a click in a menu of
// the program's own), else the X server's time now (a tray menu the desktop
// draws passes no time on, a second start comes over a socket). Window
// managers that keep windows from stealing the focus refuse a request older
// than the person's last input elsewhere, and the toolkit would send the
// time of the program's own last input, which may be long past: the window
// would open behind the one in front, without the keyboard. Realizes the
// window; 0 (no time) off X11.
std::uint32_t request_time(GtkWidget* window);

}  // namespace plappino::desktop
