#include "desktop/tray_indicator.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

// The icon of an X11 system tray is a GtkStatusIcon, deprecated with the
// trays themselves; nothing newer docks there.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace plappino::desktop {
namespace {

// The indicator's own icon for an X11 system tray renames the icon after it
// docked: GTK takes the docked window down and up again while the tray's
// first resize of it is still under way, and says so with a Gdk-CRITICAL at
// every start. This one keeps the name the program has (its own, as the
// indicator's id) and otherwise does the same: the indicator's icon (in the
// pixels given for it) and status, and its menu on a click.
struct TrayIndicator {
  AppIndicator parent;
};

struct TrayIndicatorClass {
  AppIndicatorClass parent;
};

G_DEFINE_TYPE(TrayIndicator, tray_indicator, APP_INDICATOR_TYPE)

constexpr const char* kPixelsKey = "plappino-tray-pixels";

// In a tray without an alpha channel the toolkit clears the icon's window
// to the tray's ground before it draws, but only the part its size in
// points covers: at a scale of 2 a quarter of it, and the rest keeps what
// the last picture drew there. The whole window is cleared here once the
// new picture is given, before the toolkit draws it.
void clear_whole_window(GtkStatusIcon* icon) {
  const Window id = gtk_status_icon_get_x11_window_id(icon);
  GdkDisplay* display = gdk_display_get_default();
  if (!id || !GDK_IS_X11_DISPLAY(display)) return;
  gdk_x11_display_error_trap_push(display);
  XClearArea(GDK_DISPLAY_XDISPLAY(display), id, 0, 0, 0, 0, True);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void show_state(AppIndicator* indicator, GtkStatusIcon* icon) {
  const AppIndicatorStatus status = app_indicator_get_status(indicator);
  if (auto* pixels = static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(indicator), kPixelsKey))) {
    gtk_status_icon_set_from_pixbuf(icon, pixels);
    clear_whole_window(icon);
  }
  gtk_status_icon_set_visible(icon, status != APP_INDICATOR_STATUS_PASSIVE);
}

void on_new_icon(AppIndicator* indicator, gpointer icon) { show_state(indicator, GTK_STATUS_ICON(icon)); }

void on_new_status(AppIndicator* indicator, const gchar*, gpointer icon) {
  show_state(indicator, GTK_STATUS_ICON(icon));
}

void pop_up_menu(GtkStatusIcon* icon, guint button, guint32 time, AppIndicator* indicator) {
  if (GtkMenu* menu = app_indicator_get_menu(indicator))
    gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

void on_activate(GtkStatusIcon* icon, gpointer indicator) {
  pop_up_menu(icon, 1, gtk_get_current_event_time(), APP_INDICATOR(indicator));
}

void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer indicator) {
  pop_up_menu(icon, button, time, APP_INDICATOR(indicator));
}

GtkStatusIcon* dock_in_system_tray(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  if (const gchar* title = app_indicator_get_title(indicator)) gtk_status_icon_set_title(icon, title);
  show_state(indicator, icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(on_new_icon), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON, G_CALLBACK(on_new_icon), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_new_status), icon);
  g_signal_connect(icon, "activate", G_CALLBACK(on_activate), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), indicator);
  return icon;
}

// A status notifier host appeared: the item shows there instead.
void undock(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

// The system tray is an X11 protocol: on a display without X11 its icon
// would have no window to show in, so there is no fallback there.
void tray_indicator_class_init(TrayIndicatorClass* klass) {
  const bool x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
  klass->parent.fallback = x11 ? dock_in_system_tray : nullptr;
  klass->parent.unfallback = x11 ? undock : nullptr;
}

void tray_indicator_init(TrayIndicator*) {}

}  // namespace

void set_tray_pixels(AppIndicator* indicator, GdkPixbuf* pixels) {
  g_object_set_data_full(G_OBJECT(indicator), kPixelsKey, g_object_ref(pixels), g_object_unref);
}

AppIndicator* new_tray_indicator(const char* id) {
  // The category by its name on the bus, as the indicator's own constructor gives it.
  return APP_INDICATOR(g_object_new(tray_indicator_get_type(), "id", id, "category", "ApplicationStatus",
                                    "icon-name", "", nullptr));
}

}  // namespace plappino::desktop

G_GNUC_END_IGNORE_DEPRECATIONS
