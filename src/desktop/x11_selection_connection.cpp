#include "desktop/x11_selection_connection.h"

// Before Xlibint.h, whose min and max are macros.
#include <algorithm>
#include <cstring>

#include "platform/x_selection_rules.h"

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
  for (const Atom property : properties_) XDeleteProperty(display_, window_, property);
}

Atom SelectionConnection::property_for(std::size_t index) {
  while (properties_.size() <= index)
    properties_.push_back(atom(("PLAPPINO_SELECTION_" + std::to_string(properties_.size())).c_str()));
  return properties_[index];
}

SelectionConnection::Clock::time_point SelectionConnection::next_deadline(const Deadlines& deadlines) const {
  return std::min<Clock::time_point>(Clock::now() + deadlines.request, deadlines.whole);
}

bool SelectionConnection::wait_for_answer(XEvent& event, Window owner, Clock::time_point deadline) {
  struct Watched {
    Window window;
    Window owner;
  } watched{window_, owner};
  const auto for_window = [](Display*, XEvent* e, XPointer pointer) -> Bool {
    const auto* w = reinterpret_cast<const Watched*>(pointer);
    if (e->type == DestroyNotify) return e->xdestroywindow.window == w->owner;
    return e->xany.window == w->window && (e->type == SelectionNotify || e->type == PropertyNotify);
  };
  for (;;) {
    if (interrupted_check_ && interrupted_check_()) {
      interrupted_ = true;
      return false;
    }
    if (XCheckIfEvent(display_, &event, for_window, reinterpret_cast<XPointer>(&watched))) return true;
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
SelectionConnection::Property SelectionConnection::take_property(Atom property, std::size_t room) {
  Property taken;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units.
  if (XGetWindowProperty(display_, window_, property, 0, static_cast<long>((room + 3) / 4), True, AnyPropertyType,
                         &taken.type, &format, &count, &after, &data) == Success) {
    if (data) taken.bytes = platform::wire_items(data, format, count, room);
    if (format != 0) taken.format = format;
    taken.size = count * static_cast<std::size_t>(format / 8) + after;
    if (taken.type != None && after > 0) XDeleteProperty(display_, window_, property);
  }
  if (data) XFree(data);
  return taken;
}

bool SelectionConnection::has_value(Atom property) const {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(display_, window_, property, 0, 0, False, AnyPropertyType, &type, &format,
                                       &count, &after, &data) == Success;
  if (data) XFree(data);
  return read && type != None;
}

// One form asked for, until its answer is complete.
struct SelectionConnection::Request {
  Atom target;
  Atom property;
  enum class Step { asked, in_parts, done } step = Step::asked;
  Answer answer{Answer::Outcome::late, {}};
  // Parts still come to the window after it ended.
  bool cut_off = false;
};

void SelectionConnection::take_answer(Request& request, std::size_t room, Overflow overflow) {
  Property first = take_property(request.property, room);
  request.step = Request::Step::done;
  if (first.type == incr_) {
    // The announcement carries a lower bound of the whole size.
    std::uint32_t announced = 0;
    if (first.bytes.size() >= sizeof announced) std::memcpy(&announced, first.bytes.data(), sizeof announced);
    if (overflow == Overflow::give_up && announced > room) {
      request.answer = {Answer::Outcome::too_large, {}};
      request.cut_off = true;
      return;
    }
    request.step = Request::Step::in_parts;
    return;
  }
  if (overflow == Overflow::give_up && first.size > room) {
    request.answer = {Answer::Outcome::too_large, {}};
    return;
  }
  request.answer = {Answer::Outcome::answered, std::move(first.bytes), first.type, first.format};
}

// A large answer comes in parts, each announced by a new value of the
// property; an empty part ends it. The announcement of the transfer may
// still be queued behind it: a new value that is gone by the time it is
// read is no part.
void SelectionConnection::take_part(Request& request, std::size_t room, Overflow overflow) {
  Property part = take_property(request.property, room);
  if (part.type == None) return;
  Answer& answer = request.answer;
  if (part.size == 0) {
    answer.status = Answer::Outcome::answered;
    request.step = Request::Step::done;
    return;
  }
  if (overflow == Overflow::give_up && part.size > room) {
    answer = {Answer::Outcome::too_large, {}};
    request.step = Request::Step::done;
    request.cut_off = true;
    return;
  }
  answer.bytes += part.bytes;
  answer.type = part.type;
  answer.format = part.format;
}

SelectionConnection::Answer SelectionConnection::convert(Atom selection, Atom target, const Deadlines& deadlines,
                                                         std::size_t room, Overflow overflow) {
  Answer out;
  convert_each(selection, {target}, deadlines, room, overflow, [&](std::size_t, Answer answer) { out = std::move(answer); });
  return out;
}

void SelectionConnection::convert_each(Atom selection, const std::vector<Atom>& targets, const Deadlines& deadlines,
                                       std::size_t room, Overflow overflow,
                                       const std::function<void(std::size_t, Answer)>& answered) {
  interrupted_ = false;
  const std::size_t count = (std::min)(targets.size(), kMaxAtOnce);
  if (Clock::now() >= deadlines.whole) {
    for (std::size_t i = 0; i < count; ++i) answered(i, {Answer::Outcome::late, {}});
    return;
  }
  // An owner may end as soon as it has answered (one the paste took the
  // selection from, say), and the server then drops what it had not yet
  // passed on: the notice that the answer was written comes too late or
  // never. Its end is watched; what it wrote by then is its answer.
  const Window owner = XGetSelectionOwner(display_, selection);
  if (owner != None) XSelectInput(display_, owner, StructureNotifyMask);
  bool owner_ended = false;
  std::vector<Request> requests;
  for (std::size_t i = 0; i < count; ++i) {
    requests.push_back({targets[i], property_for(i)});
    XConvertSelection(display_, selection, targets[i], requests.back().property, window_, CurrentTime);
  }
  if (asked_) {
    // A round trip: the server has passed the requests on to the owner.
    XSync(display_, False);
    asked_();
  } else {
    XFlush(display_);
  }
  // The bytes of all answers, complete or coming in parts, against the room.
  std::size_t held = 0;
  std::size_t open = count;
  // Each answer or part the owner sends gives it time for the next: it may
  // work through the requests one by one.
  auto deadline = next_deadline(deadlines);
  XEvent event;
  while (open > 0 && wait_for_answer(event, owner, deadline)) {
    if (event.type == DestroyNotify) {
      owner_ended = true;
      for (std::size_t i = 0; i < count; ++i) {
        Request& r = requests[i];
        if (r.step != Request::Step::asked || !has_value(r.property)) continue;
        take_answer(r, room - held, overflow);
        held += r.answer.bytes.size();
        // An answer in parts gets none of them now.
        if (r.step == Request::Step::done) answered(i, std::move(r.answer));
      }
      break;
    }
    Request* request = nullptr;
    if (event.type == SelectionNotify) {
      if (event.xselection.selection != selection) continue;
      for (auto& r : requests)
        if (r.step == Request::Step::asked && r.target == event.xselection.target &&
            (event.xselection.property == None || event.xselection.property == r.property))
          request = &r;
      if (!request) continue;
      if (event.xselection.property == None) {
        request->answer = {Answer::Outcome::refused, {}};
        request->step = Request::Step::done;
      } else {
        take_answer(*request, room - held, overflow);
        held += request->answer.bytes.size();
      }
    } else {
      if (event.xproperty.state != PropertyNewValue) continue;
      for (auto& r : requests)
        if (r.step == Request::Step::in_parts && r.property == event.xproperty.atom) request = &r;
      if (!request) continue;
      const std::size_t before = request->answer.bytes.size();
      take_part(*request, room - held, overflow);
      // A part given up drops what came before it.
      held = held - before + request->answer.bytes.size();
    }
    deadline = next_deadline(deadlines);
    if (request->step != Request::Step::done) continue;
    --open;
    answered(static_cast<std::size_t>(request - requests.data()), std::move(request->answer));
  }
  if (owner != None && !owner_ended) XSelectInput(display_, owner, NoEventMask);
  bool cut_off = false;
  for (std::size_t i = 0; i < count; ++i) {
    Request& r = requests[i];
    cut_off = cut_off || r.cut_off || r.step != Request::Step::done;
    if (r.step == Request::Step::done) continue;
    // What came of a text before the owner stopped is still worth reading.
    if (!interrupted_ && overflow == Overflow::keep_first && !r.answer.bytes.empty())
      r.answer.status = Answer::Outcome::answered;
    else
      r.answer = {interrupted_ ? Answer::Outcome::interrupted : Answer::Outcome::late, {}};
    answered(i, std::move(r.answer));
  }
  // A late answer, or the next part of one given up, would land where the
  // next one is looked for.
  if (cut_off) leave_window();
}

std::vector<Atom> SelectionConnection::targets(Atom selection, const Deadlines& deadlines) {
  // Room for some thousands of forms; a longer list is not looked through.
  constexpr std::size_t kRoom = 64 * 1024;
  const Answer answer = convert(selection, atom("TARGETS"), deadlines, kRoom, Overflow::keep_first);
  std::vector<Atom> out;
  if (!answer.answered()) return out;
  if (answer.format != 32) return out;
  for (std::size_t at = 0; at + 4 <= answer.bytes.size(); at += 4) {
    std::uint32_t atom = 0;
    std::memcpy(&atom, answer.bytes.data() + at, sizeof atom);
    out.push_back(static_cast<Atom>(atom));
  }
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
