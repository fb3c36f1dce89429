#include "desktop/x11_focus_hints.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

namespace plappino::desktop {
namespace {

constexpr char kFollowed[] = "plappino-offers-no-focus-taking";

void drop_take_focus(GtkWidget* widget, gpointer = nullptr) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* x = GDK_WINDOW_XDISPLAY(window);
  const Window id = GDK_WINDOW_XID(window);
  const Atom take_focus = XInternAtom(x, "WM_TAKE_FOCUS", False);
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(x, id, &protocols, &count)) return;
  std::vector<Atom> kept;
  for (int i = 0; i < count; ++i)
    if (protocols[i] != take_focus) kept.push_back(protocols[i]);
  XFree(protocols);
  if (static_cast<int>(kept.size()) != count) XSetWMProtocols(x, id, kept.data(), static_cast<int>(kept.size()));
}

}  // namespace

void offer_no_focus_taking(GtkWidget* window) {
  if (!g_object_get_data(G_OBJECT(window), kFollowed)) {
    g_object_set_data(G_OBJECT(window), kFollowed, GINT_TO_POINTER(1));
    g_signal_connect_after(window, "realize", G_CALLBACK(drop_take_focus), nullptr);
  }
  drop_take_focus(window);
}

std::uint32_t request_time(GtkWidget* window) {
  if (const guint32 now = gtk_get_current_event_time(); now != GDK_CURRENT_TIME) return now;
  gtk_widget_realize(window);
  GdkWindow* native = gtk_widget_get_window(window);
  if (!native || !GDK_IS_X11_WINDOW(native)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(native);
}

}  // namespace plappino::desktop
