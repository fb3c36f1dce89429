/*
 * Looks up a window by its title over an X connection of its own and reports its place and input
 * rectangles. The root's children are walked from the top of the stack down, and each viewable one
 * is searched for the title together with its descendants. The first match that can be measured
 * ends the walk; one that fails a request on the way is passed over for the next below.
 */
#include "input_shape.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <memory>

namespace plappino::test {
namespace {

// unique_ptr does not call this for a null pointer, so a failed open closes nothing.
struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// A window may go away while it is looked at: its errors are not fatal.
int ignore_error(Display*, XErrorEvent*) { return 0; }

bool titled(Display* x, Window window, const std::string& name) {
  XTextProperty title{};
  if (!XGetWMName(x, window, &title) || !title.value) return false;
  // nitems gives the length; the bytes are compared as they are, with no conversion of encoding.
  const bool same = std::string(reinterpret_cast<const char*>(title.value), title.nitems) == name;
  XFree(title.value);
  return same;
}

// The window titled `name` among `window` and what it holds, a few levels
// down: a window manager puts the windows it manages into frames of its own.
Window titled_within(Display* x, Window window, const std::string& name, int levels) {
  if (titled(x, window, name)) return window;
  if (levels == 0) return None;
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, window, &root, &parent, &children, &count)) return None;
  Window found = None;
  // XQueryTree lists children bottom to top, so counting down meets the topmost first; a count of
  // 0 runs no round.
  for (unsigned i = count; i-- > 0 && found == None;) found = titled_within(x, children[i], name, levels - 1);
  if (children) XFree(children);
  return found;
}

}  // namespace

std::optional<ShapedWindow> shaped_window(const std::string& display, const std::string& name) {
  std::unique_ptr<Display, CloseDisplay> x(XOpenDisplay(display.c_str()));
  if (!x) return std::nullopt;
  // Xlib's default handler would end the process; the handler is process-wide, not per connection.
  XSetErrorHandler(ignore_error);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x.get(), DefaultRootWindow(x.get()), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<ShapedWindow> found;
  // Topmost first.
  for (unsigned i = count; i-- > 0 && !found;) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.get(), children[i], &attributes) || attributes.map_state != IsViewable) continue;
    // With 2 levels the search covers the child itself, its children and its grandchildren.
    const Window titled_one = titled_within(x.get(), children[i], name, 2);
    // Overwrites the attributes of the outer window, so that the size below is the titled window's
    // and not its frame's.
    if (titled_one == None || !XGetWindowAttributes(x.get(), titled_one, &attributes) ||
        attributes.map_state != IsViewable)
      continue;
    int left = 0;
    int top = 0;
    Window child = None;
    // A framed window's own x and y count from its frame: at 4,24 in a borderless frame at 100,50
    // this gives 104,74.
    if (!XTranslateCoordinates(x.get(), titled_one, root, 0, 0, &left, &top, &child)) continue;
    ShapedWindow window;
    window.area = {left, top, attributes.width, attributes.height};
    int rects = 0;
    int ordering = 0;
    XRectangle* inputs = XShapeGetRectangles(x.get(), titled_one, ShapeInput, &rects, &ordering);
    // rects stays 0 when the request fails, so a null list is not read; an empty input shape also
    // leaves inputs empty.
    for (int r = 0; r < rects; ++r) window.inputs.push_back({inputs[r].x, inputs[r].y, inputs[r].width, inputs[r].height});
    if (inputs) XFree(inputs);
    found = std::move(window);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace plappino::test
