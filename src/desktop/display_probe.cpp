#include "desktop/display_probe.h"

#include <X11/Xlib.h>
#include <wayland-client-core.h>

#include <future>
#include <memory>
#include <thread>

namespace plappino::desktop {

namespace {

// Both open the display the environment names, as the toolkit does.
bool x11_answers() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

bool wayland_answers() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_display_disconnect(display);
  return answered;
}

}  // namespace

bool display_answers(DisplayKind kind, std::chrono::milliseconds limit) {
  auto answered = std::make_shared<std::promise<bool>>();
  auto answer = answered->get_future();
  // A question that gets no answer leaves its thread waiting on the silent
  // server until the program ends; nothing else waits for it.
  std::thread([answered, kind] {
    answered->set_value(kind == DisplayKind::x11 ? x11_answers() : wayland_answers());
  }).detach();
  return answer.wait_for(limit) == std::future_status::ready && answer.get();
}

}  // namespace plappino::desktop
