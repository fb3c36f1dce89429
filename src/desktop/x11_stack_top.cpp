#include "desktop/x11_stack_top.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace plappino::desktop {

struct X11StackTop::Events {
  static GdkFilterReturn on_root(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* self = static_cast<X11StackTop*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    Window changed = None;
    if (event->type == MapNotify) changed = event->xmap.window;
    else if (event->type == ConfigureNotify) changed = event->xconfigure.window;
    else return GDK_FILTER_CONTINUE;
    GdkWindow* own = gtk_widget_get_window(self->window_);
    // Its own raising comes back as a change of its own.
    if (own && gdk_window_is_visible(own) && changed != GDK_WINDOW_XID(own)) gdk_window_raise(own);
    return GDK_FILTER_CONTINUE;
  }
};

X11StackTop::X11StackTop(GtkWidget* window)
    : window_(window), root_(gdk_screen_get_root_window(gtk_widget_get_screen(window))) {
  // Added to what the toolkit already hears of the root window.
  gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(root_, &Events::on_root, this);
}

X11StackTop::~X11StackTop() { gdk_window_remove_filter(root_, &Events::on_root, this); }

}  // namespace plappino::desktop
