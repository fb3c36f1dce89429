#include "desktop/x11_stack_top.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

namespace plappino::desktop {
namespace {

// A burst of changes (a window manager maps a frame, moves and raises it)
// ends within this; the stacking is looked at once after it.
constexpr unsigned kBurstMs = 50;

// The top-level windows above `own`, topmost last.
std::vector<WindowAbove> windows_above(GdkDisplay* display, Window root, Window own) {
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  std::vector<WindowAbove> above;
  // Any of them may go away while it is looked at.
  gdk_x11_display_error_trap_push(display);
  Window root_back = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, root, &root_back, &parent, &children, &count)) {
    bool past_own = false;
    for (unsigned i = 0; i < count; ++i) {
      if (children[i] == own) {
        past_own = true;
        continue;
      }
      XWindowAttributes attributes;
      if (past_own && XGetWindowAttributes(x, children[i], &attributes))
        above.push_back({children[i], attributes.map_state == IsViewable, attributes.override_redirect == True});
    }
  }
  if (children) XFree(children);
  gdk_x11_display_error_trap_pop_ignored(display);
  return above;
}

}  // namespace

struct X11StackTop::Events {
  static GdkFilterReturn on_root(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11StackTop*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    GdkWindow* own = gtk_widget_get_window(self->window_);
    const Window own_id = own ? GDK_WINDOW_XID(own) : None;
    switch (event->type) {
      case MapNotify:
        // A new showing starts with a clean slate.
        if (event->xmap.window == own_id) self->guard_.reset();
        else self->look_soon();
        break;
      case ConfigureNotify:
        // Its own raising comes back as a change of its own.
        if (event->xconfigure.window != own_id) self->look_soon();
        break;
      case CirculateNotify:
        if (event->xcirculate.window != own_id) self->look_soon();
        break;
      default: break;
    }
    return GDK_FILTER_CONTINUE;
  }

  static gboolean on_burst_over(gpointer data) {
    auto* self = static_cast<X11StackTop*>(data);
    self->look_source_ = 0;
    self->look();
    return G_SOURCE_REMOVE;
  }
};

X11StackTop::X11StackTop(GtkWidget* window)
    : window_(window), root_(gdk_screen_get_root_window(gtk_widget_get_screen(window))) {
  // Added to what the toolkit already hears of the root window.
  gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(root_, &Events::on_root, this);
}

X11StackTop::~X11StackTop() {
  if (look_source_) g_source_remove(look_source_);
  gdk_window_remove_filter(root_, &Events::on_root, this);
}

void X11StackTop::look_soon() {
  if (!look_source_) look_source_ = g_timeout_add(kBurstMs, &Events::on_burst_over, this);
}

void X11StackTop::look() {
  GdkWindow* own = gtk_widget_get_window(window_);
  if (!own || !gdk_window_is_visible(own)) return;
  const auto above = windows_above(gdk_window_get_display(own), GDK_WINDOW_XID(root_), GDK_WINDOW_XID(own));
  if (const auto managed = managed_window_above(above); managed && guard_.may_raise(*managed, RaiseGuard::Clock::now()))
    gdk_window_raise(own);
}

}  // namespace plappino::desktop
