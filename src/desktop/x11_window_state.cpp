/*
 * Reads a window's _NET_WM_STATE straight from the property, but asks for changes by a message to
 * the root window, as the list is the window manager's to write.
 */
#include "desktop/x11_window_state.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace plappino::desktop {

bool window_state_holds(Display* x, unsigned long window, unsigned long state) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) != Success)
    return false;
  bool holds = false;
  // A window without the property still gives Success, with type None, and so holds nothing.
  // Format 32 arrives as an array of longs, also where those have 64 bits, hence the cast to Atom.
  if (type == XA_ATOM && format == 32)
    for (unsigned long i = 0; i < count; ++i) holds = holds || reinterpret_cast<Atom*>(data)[i] == state;
  if (data) XFree(data);
  return holds;
}

void request_window_state(Display* x, unsigned long window, unsigned long state, bool on) {
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = on ? 1 : 0;
  request.xclient.data.l[1] = static_cast<long>(state);
  request.xclient.data.l[3] = 1;  // from the window's program
  // Window managers listen on the root window with these masks.
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
}

}  // namespace plappino::desktop
