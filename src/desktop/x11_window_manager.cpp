#include "desktop/x11_window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace plappino::desktop {
namespace {

constexpr std::chrono::milliseconds kAnnouncementWait{3000};
constexpr std::chrono::milliseconds kAnnouncementLook{50};
// The name weston's window manager gives itself.
constexpr std::string_view kWestonManager = "Weston WM";

std::optional<Window> window_property(Display* x, Window window, Atom name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::optional<Window> value;
  if (XGetWindowProperty(x, window, name, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1)
    value = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  return value;
}

// The name of the window manager running now; none while none has
// announced itself. The announcement is a window naming itself, so that
// one left behind by a window manager that is gone does not count.
std::optional<std::string> manager_name(GdkDisplay* display) {
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom name = XInternAtom(x, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  // The window may go away between the reads.
  gdk_x11_display_error_trap_push(display);
  std::optional<std::string> found;
  const auto manager = window_property(x, DefaultRootWindow(x), check);
  if (manager && window_property(x, *manager, check) == manager) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, *manager, name, 0, 256, False, utf8, &type, &format, &count, &left, &data) == Success &&
        type == utf8 && format == 8)
      found = std::string(reinterpret_cast<const char*>(data), count);
    else
      found = std::string();
    if (data) XFree(data);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return found;
}

}  // namespace

bool window_manager_ignores_input_shape(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  const auto until = std::chrono::steady_clock::now() + kAnnouncementWait;
  auto name = manager_name(display);
  while (!name && std::chrono::steady_clock::now() < until) {
    g_usleep(std::chrono::duration_cast<std::chrono::microseconds>(kAnnouncementLook).count());
    name = manager_name(display);
  }
  return name == kWestonManager;
}

}  // namespace plappino::desktop
