#include "desktop/x11_focus_hints.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

#include "desktop/x11_window_state.h"

namespace plappino::desktop {
namespace {

constexpr char kFollowed[] = "plappino-offers-no-focus-taking";

// A window manager that does not give a window the focus when it shows
// may mark it as asking for attention instead (KWin does so for every kind
// of window but docks, toolbars and notifications), and the taskbar then
// calls for a window that never wants the focus. The mark is taken back
// as soon as it is set.
GdkFilterReturn withdraw_attention(GdkXEvent* native, GdkEvent*, gpointer) {
  const XPropertyEvent& event = static_cast<XEvent*>(native)->xproperty;
  if (event.type != PropertyNotify || event.state != PropertyNewValue) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gdk_x11_lookup_xdisplay(event.display);
  if (!display) return GDK_FILTER_CONTINUE;
  const Atom state = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
  const Atom attention = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_DEMANDS_ATTENTION");
  if (event.atom == state && window_state_holds(event.display, event.window, attention))
    request_window_state(event.display, event.window, attention, false);
  return GDK_FILTER_CONTINUE;
}

void drop_take_focus(GdkWindow* window) {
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

void follow_native_window(GtkWidget* widget, gpointer = nullptr) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  gdk_window_add_filter(window, withdraw_attention, nullptr);
  drop_take_focus(window);
}

}  // namespace

void offer_no_focus_taking(GtkWidget* window) {
  if (g_object_get_data(G_OBJECT(window), kFollowed)) return;
  g_object_set_data(G_OBJECT(window), kFollowed, GINT_TO_POINTER(1));
  g_signal_connect_after(window, "realize", G_CALLBACK(follow_native_window), nullptr);
  follow_native_window(window);
}

std::uint32_t request_time(GtkWidget* window) {
  if (const guint32 now = gtk_get_current_event_time(); now != GDK_CURRENT_TIME) return now;
  gtk_widget_realize(window);
  GdkWindow* native = gtk_widget_get_window(window);
  if (!native || !GDK_IS_X11_WINDOW(native)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(native);
}

}  // namespace plappino::desktop
