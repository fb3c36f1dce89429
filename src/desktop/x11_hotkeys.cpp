/*
 * Grabs key combinations on the X root window and reports their presses and releases to a handler.
 * The first grab opens the connection and starts a thread, which waits for key events and matches
 * them to the stored grabs by keycode and modifiers. One mutex guards the connection, the grabs,
 * the held keys and the handler, shared between callers and that thread. The handler runs on the
 * listening thread with the mutex released.
 */
#include "desktop/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "desktop/x11_keycodes.h"

namespace plappino::desktop {

namespace {

// Lock keys change the state of every event; a grab must cover each of their
// combinations or the shortcut stops working while Caps Lock is on.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// The modifiers that tell shortcuts apart; lock bits are masked out before a press is compared
// with a grab.
constexpr unsigned kRelevant = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

// Control and Shift give 4 | 1 = 5, which is then grabbed as 5, 7, 21 and 23 for the lock
// variants. A press with Num Lock on arrives with state 21 and is cut back to 5 by kRelevant.
unsigned modifier_mask(const shell::Modifiers& m) {
  return (m.control ? ControlMask : 0u) | (m.alt ? Mod1Mask : 0u) | (m.shift ? ShiftMask : 0u) |
         (m.super ? Mod4Mask : 0u);
}

// A refused grab arrives as an asynchronous error; the handler is the
// process's, so it counts only errors of our connection and leaves the rest
// to the handler it replaced.
std::atomic<Display*> g_trapped_display{nullptr};
std::atomic<bool> g_trapped_error{false};
XErrorHandler g_previous_handler = nullptr;

int trap_error(Display* display, XErrorEvent* event) {
  if (display == g_trapped_display.load()) {
    g_trapped_error = true;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

}  // namespace

X11Hotkeys::X11Hotkeys() = default;

// The mutex is let go before the join, since the listening thread takes it too. Connection and
// eventfd are closed only once that thread has ended, as it polls both.
X11Hotkeys::~X11Hotkeys() {
  int wake = -1;
  {
    std::scoped_lock lock(mutex_);
    wake = wake_;
  }
  if (wake >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  std::scoped_lock lock(mutex_);
  if (display_) XCloseDisplay(display_);
  if (wake_ >= 0) ::close(wake_);
}

void X11Hotkeys::set_handler(Handler handler) {
  std::scoped_lock lock(mutex_);
  handler_ = std::move(handler);
}

// Called with mutex_ held, so the new thread waits in listen() until the caller is through. After
// a failed connection display_ stays null and the next grab tries again.
bool X11Hotkeys::open() {
  if (display_) return true;
  display_ = XOpenDisplay(nullptr);
  if (!display_) return false;
  // Without this a held key sends release and press pairs all the time.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  XSelectInput(display_, DefaultRootWindow(display_), KeyPressMask | KeyReleaseMask);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = spawn_thread("shortcuts", [this] { listen(); });
  return true;
}

shell::ShortcutRegistration X11Hotkeys::grab(const shell::Shortcut& shortcut) {
  using shell::ShortcutRefusal;
  std::scoped_lock lock(mutex_);
  if (!open()) return std::unexpected(ShortcutRefusal::no_service);
  const auto keycode = x11_keycode(shortcut.key);
  if (!keycode) return std::unexpected(ShortcutRefusal::no_such_key);
  // The server accepts a second grab of the same combination from the same client without an
  // error, so a duplicate has to be found here.
  if (std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.shortcut == shortcut; }))
    return std::unexpected(ShortcutRefusal::taken);
  const unsigned modifiers = modifier_mask(shortcut.modifiers);
  const Window root = DefaultRootWindow(display_);
  // Errors of earlier requests are brought in before the trap is set, or they would count as a
  // refusal of this grab.
  XSync(display_, False);
  g_trapped_display = display_;
  g_trapped_error = false;
  g_previous_handler = XSetErrorHandler(trap_error);
  for (unsigned lock_bits : kLockVariants)
    XGrabKey(display_, static_cast<int>(*keycode), modifiers | lock_bits, root, True, GrabModeAsync, GrabModeAsync);
  // Waits until the server has handled all four grabs; before that a refusal might not have
  // arrived yet.
  XSync(display_, False);
  const bool refused = g_trapped_error;
  // The server may have refused only some of the lock variants. The others are given back, so that
  // a shortcut is held with all of them or not at all.
  if (refused) {
    for (unsigned lock_bits : kLockVariants) XUngrabKey(display_, static_cast<int>(*keycode), modifiers | lock_bits, root);
    XSync(display_, False);
  }
  XSetErrorHandler(g_previous_handler);
  g_trapped_display = nullptr;
  if (refused) return std::unexpected(ShortcutRefusal::taken);
  grabs_.push_back({shortcut, *keycode, modifiers});
  return {};
}

Result<void> X11Hotkeys::ungrab(const shell::Shortcut& shortcut) {
  std::scoped_lock lock(mutex_);
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.shortcut == shortcut; });
  if (it == grabs_.end()) return fail("Das Tastenkürzel ist nicht angemeldet.");
  for (unsigned lock_bits : kLockVariants)
    XUngrabKey(display_, static_cast<int>(it->keycode), it->modifiers | lock_bits, DefaultRootWindow(display_));
  // No reply is awaited here, so the requests are pushed out of Xlib's buffer at once. held_ stays
  // as it is: a key still down at this point has its release handed on.
  XFlush(display_);
  grabs_.erase(it);
  return {};
}

bool X11Hotkeys::is_grabbed(const shell::Shortcut& shortcut) const {
  std::scoped_lock lock(mutex_);
  return std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.shortcut == shortcut; });
}

void X11Hotkeys::listen() {
  int connection = -1;
  int wake = -1;
  {
    std::scoped_lock lock(mutex_);
    connection = ConnectionNumber(display_);
    wake = wake_;
  }
  for (;;) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLHUP | POLLERR)) return;
    // Events are collected under the mutex and delivered after it is released, because deliver()
    // locks it again.
    std::vector<XEvent> events;
    {
      std::scoped_lock lock(mutex_);
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        events.push_back(event);
      }
    }
    for (const XEvent& event : events) {
      if (event.type == KeyPress || event.type == KeyRelease)
        deliver(event.xkey.keycode, event.xkey.state, event.type == KeyPress,
                static_cast<shell::KeyTime>(event.xkey.time));
    }
  }
}

// A press is looked up among the grabs, a release only among the held keys, so a release without a
// reported press is dropped.
void X11Hotkeys::deliver(unsigned keycode, unsigned state, bool pressed, shell::KeyTime at) {
  Handler handler;
  shell::Shortcut shortcut;
  {
    std::scoped_lock lock(mutex_);
    auto held = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.keycode == keycode; });
    if (pressed) {
      // A held key repeats its press; the shortcut was pressed once.
      if (held != held_.end()) return;
      const unsigned modifiers = state & kRelevant;
      auto it = std::find_if(grabs_.begin(), grabs_.end(),
                             [&](const Grab& g) { return g.keycode == keycode && g.modifiers == modifiers; });
      if (it == grabs_.end()) return;
      shortcut = it->shortcut;
      held_.push_back({keycode, shortcut});
    } else {
      // The release belongs to the press, even when a modifier went first.
      if (held == held_.end()) return;
      shortcut = held->shortcut;
      held_.erase(held);
    }
    handler = handler_;
  }
  // Called on a copy and without the mutex, so the handler may itself call grab, ungrab or
  // set_handler without blocking on it.
  if (handler) handler(shortcut, pressed ? shell::ShortcutEvent::pressed : shell::ShortcutEvent::released, at);
}

}  // namespace plappino::desktop
