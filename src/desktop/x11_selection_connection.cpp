#include "desktop/x11_selection_connection.h"

// Before Xlibint.h, whose min and max are macros.
#include <algorithm>

// Xlibint.h for the server's resource-id mask: it tells which client made a
// window, and Xlib offers it nowhere else.
#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#include <poll.h>

#include <mutex>

namespace plappino::desktop {

namespace {

// A window left behind is destroyed once it has been left this long, or
// once more than this many are left: an owner that still writes to it so
// late, or after so many others, has given up on the reader long ago.
constexpr std::chrono::seconds kLeftWindowLife{60};
constexpr std::size_t kMaxLeftWindows = 8;

// An owner chooses the atoms it offers as forms, and one the server does
// not know is an error when it is named: on these connections an error is
// the answer's failure, which the caller sees, never a reason for the
// process to end. Xlib has one error handler for the process; the one found
// (the toolkit's) keeps every other connection.
std::mutex g_quiet_mutex;
std::vector<Display*> g_quiet_displays;
XErrorHandler g_other_errors = nullptr;

int quiet_error(Display* display, XErrorEvent* event) {
  {
    std::scoped_lock lock(g_quiet_mutex);
    if (std::find(g_quiet_displays.begin(), g_quiet_displays.end(), display) != g_quiet_displays.end()) return 0;
  }
  return g_other_errors ? g_other_errors(display, event) : 0;
}

void keep_errors_quiet(Display* display) {
  static std::once_flag installed;
  std::call_once(installed, [] { g_other_errors = XSetErrorHandler(quiet_error); });
  std::scoped_lock lock(g_quiet_mutex);
  g_quiet_displays.push_back(display);
}

void let_errors_through(Display* display) {
  std::scoped_lock lock(g_quiet_mutex);
  // One entry: a connection opened since may have the same address.
  if (const auto it = std::find(g_quiet_displays.begin(), g_quiet_displays.end(), display); it != g_quiet_displays.end())
    g_quiet_displays.erase(it);
}

}  // namespace

SelectionConnection::SelectionConnection() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  keep_errors_quiet(display_);
  window_ = new_window();
  property_ = atom("PLAPPINO_SELECTION");
  incr_ = atom("INCR");
}

SelectionConnection::~SelectionConnection() {
  if (!display_) return;
  XCloseDisplay(display_);
  let_errors_through(display_);
}

Atom SelectionConnection::atom(const char* name) const { return XInternAtom(display_, name, False); }

Window SelectionConnection::owner(Atom selection) const { return XGetSelectionOwner(display_, selection); }

std::vector<std::string> SelectionConnection::atom_names(const std::vector<Atom>& atoms) const {
  std::vector<std::string> names(atoms.size());
  if (atoms.empty()) return names;
  std::vector<char*> found(atoms.size(), nullptr);
  // One round trip for all: a name the server lacks stays null.
  (void)XGetAtomNames(display_, const_cast<Atom*>(atoms.data()), static_cast<int>(atoms.size()), found.data());
  for (std::size_t i = 0; i < atoms.size(); ++i)
    if (found[i]) {
      names[i] = found[i];
      XFree(found[i]);
    }
  return names;
}

std::optional<Window> SelectionConnection::active_window() const {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) != Success ||
      !data || format != 32 || count == 0) {
    if (data) XFree(data);
    return std::nullopt;
  }
  const Window window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  if (window == None) return std::nullopt;
  return window;
}

bool SelectionConnection::same_client(Window a, Window b) const {
  return (a & ~display_->resource_mask) == (b & ~display_->resource_mask);
}

void SelectionConnection::set_interruption(int wake_fd, std::function<bool()> interrupted) {
  wake_fd_ = wake_fd;
  interrupted_check_ = std::move(interrupted);
}

Window SelectionConnection::new_window() {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  return XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                       CWEventMask, &attributes);
}

// An owner cut off in the middle of a transfer still writes its next part
// to the window, where it would pass for the next answer: reading goes on
// at a window of its own. The old one stays for a while, as an owner whose
// window went away under a late answer may end with an error (and take its
// selection with it); then it goes, or an owner that changes many times a
// second would leave windows without end.
void SelectionConnection::leave_window() {
  left_windows_.push_back({window_, Clock::now()});
  window_ = new_window();
  destroy_old_windows();
}

void SelectionConnection::destroy_old_windows() {
  const auto now = Clock::now();
  while (!left_windows_.empty() &&
         (left_windows_.size() > kMaxLeftWindows || now - left_windows_.front().left >= kLeftWindowLife)) {
    XDestroyWindow(display_, left_windows_.front().window);
    left_windows_.pop_front();
  }
}

void SelectionConnection::forget_late_answers() {
  destroy_old_windows();
  XSync(display_, True);
  XDeleteProperty(display_, window_, property_);
}

SelectionConnection::Clock::time_point SelectionConnection::next_deadline(const Deadlines& deadlines) const {
  return std::min<Clock::time_point>(Clock::now() + deadlines.request, deadlines.whole);
}

bool SelectionConnection::wait_for(int type, XEvent& event, Clock::time_point deadline) {
  for (;;) {
    if (interrupted_check_ && interrupted_check_()) {
      interrupted_ = true;
      return false;
    }
    if (XCheckTypedWindowEvent(display_, window_, type, &event)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    ::poll(fds, wake_fd_ >= 0 ? 2 : 1, static_cast<int>(left));
    // Reads what arrived, so that the checks above see it.
    if (fds[0].revents & POLLIN) XEventsQueued(display_, QueuedAfterReading);
  }
}

// The property the owner wrote, taken off the window, with at most `room`
// of its bytes read. Each deletion tells an owner sending in parts to write
// the next one, so a property is deleted exactly once, and only one that was
// there: the server deletes one read whole as it answers, and one read in
// part is deleted here. A deletion of its own after a read that found
// nothing, or after the server's, could take a new part away unread.
SelectionConnection::Property SelectionConnection::take_property(std::size_t room) {
  Property taken;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units.
  if (XGetWindowProperty(display_, window_, property_, 0, static_cast<long>((room + 3) / 4), True, AnyPropertyType,
                         &taken.type, &format, &count, &after, &data) == Success) {
    if (data && format == 8) taken.bytes.assign(reinterpret_cast<const char*>(data), std::min<std::size_t>(count, room));
    if (data && format == 32 && count > 0) taken.bytes.assign(reinterpret_cast<const char*>(data), count * sizeof(long));
    taken.size = count * static_cast<std::size_t>(format == 32 ? 4 : format / 8) + after;
    if (taken.type != None && after > 0) XDeleteProperty(display_, window_, property_);
  }
  if (data) XFree(data);
  return taken;
}

// A large answer comes in parts, each announced by a new value of the
// property; an empty part ends it. The announcement of the transfer may
// still be queued behind it: a new value that is gone by the time it is
// read is no part.
SelectionConnection::Answer SelectionConnection::take_in_parts(const Deadlines& deadlines, std::size_t room,
                                                               Overflow overflow) {
  Answer answer{Answer::Outcome::late, {}};
  XEvent event;
  while (wait_for(PropertyNotify, event, next_deadline(deadlines))) {
    if (event.xproperty.atom != property_ || event.xproperty.state != PropertyNewValue) continue;
    const std::size_t left = answer.bytes.size() < room ? room - answer.bytes.size() : 0;
    Property part = take_property(left);
    if (part.type == None) continue;
    if (part.size == 0) {
      answer.status = Answer::Outcome::answered;
      return answer;
    }
    if (overflow == Overflow::give_up && part.size > left) {
      leave_window();
      return {Answer::Outcome::too_large, {}};
    }
    answer.bytes += part.bytes;
  }
  leave_window();
  if (interrupted_) return {Answer::Outcome::interrupted, {}};
  // What came of a text before the owner stopped is still worth reading.
  if (overflow == Overflow::keep_first && !answer.bytes.empty()) answer.status = Answer::Outcome::answered;
  else answer.bytes.clear();
  return answer;
}

SelectionConnection::Answer SelectionConnection::convert(Atom selection, Atom target, const Deadlines& deadlines,
                                                         std::size_t room, Overflow overflow) {
  interrupted_ = false;
  if (Clock::now() >= deadlines.whole) return {Answer::Outcome::late, {}};
  XConvertSelection(display_, selection, target, property_, window_, CurrentTime);
  XFlush(display_);
  XEvent event;
  while (wait_for(SelectionNotify, event, next_deadline(deadlines))) {
    if (event.xselection.selection != selection || event.xselection.target != target) continue;
    if (event.xselection.property == None) return {Answer::Outcome::refused, {}};
    Property answer = take_property(room);
    if (answer.type == incr_) {
      // The announcement carries a lower bound of the whole size.
      const std::size_t announced =
          answer.bytes.size() >= sizeof(long) ? static_cast<std::size_t>(*reinterpret_cast<const long*>(answer.bytes.data())) : 0;
      if (overflow == Overflow::give_up && announced > room) {
        leave_window();
        return {Answer::Outcome::too_large, {}};
      }
      return take_in_parts(deadlines, room, overflow);
    }
    if (overflow == Overflow::give_up && answer.size > room) return {Answer::Outcome::too_large, {}};
    return {Answer::Outcome::answered, std::move(answer.bytes)};
  }
  // A late answer would land where the next one is looked for.
  leave_window();
  return {interrupted_ ? Answer::Outcome::interrupted : Answer::Outcome::late, {}};
}

std::vector<Atom> SelectionConnection::targets(Atom selection, const Deadlines& deadlines) {
  // Room for some thousands of forms; a longer list is not looked through.
  constexpr std::size_t kRoom = 64 * 1024;
  const Answer answer = convert(selection, atom("TARGETS"), deadlines, kRoom, Overflow::keep_first);
  std::vector<Atom> out;
  if (!answer.answered()) return out;
  const std::size_t count = answer.bytes.size() / sizeof(long);
  const auto* values = reinterpret_cast<const long*>(answer.bytes.data());
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<Atom>(values[i]));
  return out;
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

}  // namespace plappino::desktop
