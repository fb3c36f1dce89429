#include "desktop/x11_selection.h"

// Before Xlibint.h, whose min and max are macros.
#include <algorithm>

// Xlibint.h for the server's resource-id mask: it tells which client made a
// window, and Xlib offers it nowhere else.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <poll.h>

#include <mutex>
#include <string_view>

namespace plappino::desktop {

namespace {

using Clock = std::chrono::steady_clock;

// More than the longest material a probe keeps (20,000 characters of up to
// four bytes each) even after blanks are trimmed; the rest is not read.
constexpr std::size_t kMaxBytes = 256 * 1024;

// Drops an incomplete UTF-8 sequence at the end, left where reading stopped.
void drop_partial_utf8_tail(std::string& text) {
  std::size_t start = text.size();
  int continuation = 0;
  while (start > 0 && continuation < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuation;
  }
  if (start == 0) return;
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > 1 && continuation + 1 < length) text.resize(start - 1);
}

std::string utf8_from_latin1(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

}  // namespace

struct X11Selection::Connection {
  std::mutex mutex;
  Display* display = nullptr;
  Window window = None;
  Atom property = None;
  Atom incr = None;

  Connection() {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    window = new_window();
    property = XInternAtom(display, "PLAPPINO_SELECTION", False);
    incr = XInternAtom(display, "INCR", False);
  }

  ~Connection() {
    if (display) XCloseDisplay(display);
  }

  Window new_window() {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    return XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                         CWEventMask, &attributes);
  }

  // An owner cut off in the middle of a transfer still writes its next part
  // to the window, where it would pass for the next answer: reading goes on
  // at a window of its own. The old one stays, as an owner whose window
  // went away may end with an error.
  void leave_window() { window = new_window(); }

  // Windows a client creates share the bits above the resource-id mask.
  bool same_client(Window a, Window b) const { return (a & ~display->resource_mask) == (b & ~display->resource_mask); }

  std::optional<Window> active_window() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success ||
        !data || format != 32 || count == 0) {
      if (data) XFree(data);
      return std::nullopt;
    }
    const Window window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    if (window == None) return std::nullopt;
    return window;
  }

  // Waits for an event of `type` to this connection's window, until the deadline.
  bool wait_for(int type, XEvent& event, Clock::time_point deadline) {
    for (;;) {
      if (XCheckTypedWindowEvent(display, window, type, &event)) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  struct Property {
    Atom type = None;  // None: there is no such property
    std::string bytes;
    std::size_t size = 0;  // of the whole value, also what was not read
  };

  // The property the owner wrote, taken off the window, with at most `room`
  // of its bytes read. Each deletion tells an owner sending in parts to
  // write the next one, so a property is deleted exactly once, and only one
  // that was there: the server deletes one read whole as it answers, and one
  // read in part is deleted here. A deletion of its own after a read that
  // found nothing, or after the server's, could take a new part away unread.
  Property take_property(std::size_t room) {
    Property taken;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units.
    if (XGetWindowProperty(display, window, property, 0, static_cast<long>((room + 3) / 4), True, AnyPropertyType,
                           &taken.type, &format, &count, &after, &data) == Success) {
      if (data && format == 8) taken.bytes.assign(reinterpret_cast<const char*>(data), std::min<std::size_t>(count, room));
      taken.size = count * static_cast<std::size_t>(format / 8) + after;
      if (taken.type != None && after > 0) XDeleteProperty(display, window, property);
    }
    if (data) XFree(data);
    return taken;
  }

  // A large selection comes in parts, each announced by a new value of the
  // property; an empty part ends it. The parts past the first `kMaxBytes`
  // are taken unread, so that the owner finishes. The announcement of the
  // transfer may still be queued behind it: a new value that is gone by the
  // time it is read is no part.
  std::optional<std::string> take_in_parts(Clock::time_point deadline) {
    std::string text;
    XEvent event;
    while (wait_for(PropertyNotify, event, deadline)) {
      if (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue) continue;
      Property part = take_property(kMaxBytes - text.size());
      if (part.type == None) continue;
      if (part.size == 0) return text;
      text += part.bytes;
    }
    leave_window();
    if (text.empty()) return std::nullopt;
    return text;
  }

  // The selection converted to `target`; none when the owner refuses it or is late.
  std::optional<std::string> convert(Atom target, Clock::time_point deadline) {
    if (Clock::now() >= deadline) return std::nullopt;
    XConvertSelection(display, XA_PRIMARY, target, property, window, CurrentTime);
    XFlush(display);
    XEvent event;
    while (wait_for(SelectionNotify, event, deadline)) {
      if (event.xselection.selection != XA_PRIMARY || event.xselection.target != target) continue;
      if (event.xselection.property == None) return std::nullopt;
      Property answer = take_property(kMaxBytes);
      if (answer.type == incr) return take_in_parts(deadline);
      return std::move(answer.bytes);
    }
    // A late answer would land where the next one is looked for.
    leave_window();
    return std::nullopt;
  }
};

X11Selection::X11Selection() : connection_(std::make_unique<Connection>()) {}

X11Selection::~X11Selection() = default;

std::optional<std::string> X11Selection::text(bool front_only, std::chrono::milliseconds limit) {
  Connection& c = *connection_;
  std::scoped_lock lock(c.mutex);
  if (!c.display || c.window == None) return std::nullopt;
  const auto deadline = Clock::now() + limit;
  const Window owner = XGetSelectionOwner(c.display, XA_PRIMARY);
  if (owner == None) return std::nullopt;
  if (front_only) {
    const auto front = c.active_window();
    if (!front || !c.same_client(*front, owner)) return std::nullopt;
  }
  // An answer to an earlier request that came too late is no answer to this one.
  XSync(c.display, True);
  XDeleteProperty(c.display, c.window, c.property);
  std::optional<std::string> text = c.convert(XInternAtom(c.display, "UTF8_STRING", False), deadline);
  if (!text) {
    text = c.convert(XA_STRING, deadline);
    if (text) text = utf8_from_latin1(*text);
  }
  if (text) drop_partial_utf8_tail(*text);
  return text;
}

}  // namespace plappino::desktop
