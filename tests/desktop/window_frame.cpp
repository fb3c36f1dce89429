#include "window_frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <thread>

namespace plappino::test {
namespace {

using namespace std::chrono_literals;

bool is_mapped(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
}

bool is_managed(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool listed = false;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                         4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* clients = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) listed = listed || clients[i] == window;
  }
  if (data) XFree(data);
  return listed;
}

}  // namespace

void WindowFrame::CloseDisplay::operator()(_XDisplay* display) const { XCloseDisplay(display); }

WindowFrame::WindowFrame(const std::string& display, unsigned long window, int offset)
    : display_(XOpenDisplay(display.c_str())), window_(window), offset_(offset) {
  Display* d = display_.get();
  if (!d) {
    failure_ = "keine Verbindung zum X-Server";
    return;
  }
  XWindowAttributes attributes;
  Window child = None;
  int x = 0;
  int y = 0;
  if (!XGetWindowAttributes(d, window, &attributes) ||
      !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
    failure_ = "das Fenster gibt es nicht";
    return;
  }
  // Where the window stood, with the frame around it; a frame of its own is
  // no window the session's manager takes.
  XSetWindowAttributes frame_attributes{};
  frame_attributes.override_redirect = True;
  frame_attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
  frame_ = XCreateWindow(d, DefaultRootWindow(d), x - offset, y - offset,
                         static_cast<unsigned>(attributes.width + 2 * offset),
                         static_cast<unsigned>(attributes.height + 2 * offset), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect | CWBackPixel, &frame_attributes);
  // As a window manager: what the framed window asks for in the frame is
  // the frame's to grant.
  XSelectInput(d, frame_, SubstructureRedirectMask | SubstructureNotifyMask);
  XMapRaised(d, frame_);
  XAddToSaveSet(d, window);
  XReparentWindow(d, window, frame_, offset, offset);
  XSync(d, False);
  // The session's manager lets go of a window taken from it: it hides it
  // and drops it from its list.
  const auto let_go = [&] { return !is_mapped(d, window) && !is_managed(d, window); };
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!let_go() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  if (!let_go()) {
    failure_ = "der Fenstermanager lässt das Fenster nicht los";
    return;
  }
  const long extents[4] = {offset, offset, offset, offset};  // left, right, top, bottom
  XChangeProperty(d, window, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(extents), 4);
  XMoveWindow(d, window, offset, offset);
  XMapWindow(d, window);
  XSync(d, False);
}

// Closing the connection hands the window back to the screen (it is in the
// save set) before the frame goes with the connection.
WindowFrame::~WindowFrame() = default;

// A window manager grants the size a framed window asks for (the toolkit
// holds back drawing until it is told), and showing it again, never a move.
void WindowFrame::serve() const {
  Display* d = display_.get();
  if (!d) return;
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == MapRequest && event.xmaprequest.window == window_) XMapWindow(d, window_);
    if (event.type != ConfigureRequest || event.xconfigurerequest.window != window_) continue;
    const XConfigureRequestEvent& request = event.xconfigurerequest;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window_, &attributes)) continue;
    const int width = request.value_mask & CWWidth ? request.width : attributes.width;
    const int height = request.value_mask & CWHeight ? request.height : attributes.height;
    XResizeWindow(d, frame_, static_cast<unsigned>(width + 2 * offset_), static_cast<unsigned>(height + 2 * offset_));
    XResizeWindow(d, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Told where it stands, as a window manager tells a window it did not
    // move.
    XEvent told{};
    told.xconfigure.type = ConfigureNotify;
    told.xconfigure.event = window_;
    told.xconfigure.window = window_;
    Window child = None;
    XTranslateCoordinates(d, window_, DefaultRootWindow(d), 0, 0, &told.xconfigure.x, &told.xconfigure.y, &child);
    told.xconfigure.width = width;
    told.xconfigure.height = height;
    XSendEvent(d, window_, False, StructureNotifyMask, &told);
  }
  XFlush(d);
}

WindowFrame::Area WindowFrame::area() const {
  serve();
  Area area;
  XWindowAttributes attributes;
  Window child = None;
  if (display_ && XGetWindowAttributes(display_.get(), window_, &attributes) &&
      XTranslateCoordinates(display_.get(), window_, DefaultRootWindow(display_.get()), 0, 0, &area.x, &area.y,
                            &child)) {
    area.width = attributes.width;
    area.height = attributes.height;
  }
  return area;
}

bool WindowFrame::shown() const {
  serve();
  XWindowAttributes attributes;
  return display_ && XGetWindowAttributes(display_.get(), window_, &attributes) &&
         attributes.map_state == IsViewable;
}

bool WindowFrame::takes_clicks() const {
  serve();
  if (!display_) return false;
  int count = 0;
  int ordering = 0;
  XRectangle* shape = XShapeGetRectangles(display_.get(), window_, ShapeInput, &count, &ordering);
  if (shape) XFree(shape);
  return count > 0;
}

}  // namespace plappino::test
