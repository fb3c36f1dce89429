#include "attention_mark.h"

#include <X11/Xlib.h>

#include <memory>
#include <thread>

#include "desktop/x11_window_state.h"

namespace plappino::test {

namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

bool attention_mark_taken_back(const std::string& display, unsigned long window, std::chrono::milliseconds limit) {
  const std::unique_ptr<Display, CloseDisplay> x(XOpenDisplay(display.c_str()));
  if (!x) return false;
  const Window root = DefaultRootWindow(x.get());
  const Atom state = XInternAtom(x.get(), "_NET_WM_STATE", False);
  const Atom attention = XInternAtom(x.get(), "_NET_WM_STATE_DEMANDS_ATTENTION", False);
  // What a window asks of its window manager goes to the root window, where
  // anyone may listen; the mark itself may come and go too quickly to be
  // seen in the window's state.
  XSelectInput(x.get(), root, SubstructureNotifyMask);
  desktop::request_window_state(x.get(), window, attention, true);
  XFlush(x.get());

  bool taken_back = false;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (taken_back && !desktop::window_state_holds(x.get(), window, attention)) return true;
    if (!XPending(x.get())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    XEvent event;
    XNextEvent(x.get(), &event);
    const XClientMessageEvent& message = event.xclient;
    // The window's program asks to take the mark off.
    taken_back = taken_back || (event.type == ClientMessage && message.window == window &&
                                message.message_type == state && message.data.l[0] == 0 &&
                                static_cast<Atom>(message.data.l[1]) == attention);
  }
  return false;
}

}  // namespace plappino::test
