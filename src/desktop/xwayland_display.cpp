#include "desktop/xwayland_display.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>
#include <string_view>

namespace plappino::desktop {
namespace {

// XWayland names its RandR outputs so (XWAYLAND0, ...); newer servers also
// carry an extension of this name.
constexpr std::string_view kXWayland = "XWAYLAND";

bool has_xwayland_extension(GdkDisplay* display) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  const std::string name(kXWayland);
  return XQueryExtension(GDK_DISPLAY_XDISPLAY(display), name.c_str(), &opcode, &event, &error);
}

// The toolkit names each monitor after its RandR output.
bool has_xwayland_output(GdkDisplay* display) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    const char* model = gdk_monitor_get_model(gdk_display_get_monitor(display, i));
    if (model && std::string_view(model).starts_with(kXWayland)) return true;
  }
  return false;
}

}  // namespace

bool is_xwayland_display(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  return has_xwayland_extension(display) || has_xwayland_output(display);
}

}  // namespace plappino::desktop
