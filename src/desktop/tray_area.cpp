/*
 * Keeps two facts, whether a status notifier host is registered on the session bus and whether an
 * X11 system tray owns its screen's selection, and reports through a callback whether at least one
 * holds. Bus and toolkit callbacks forward to the watch, which updates a fact and calls follow()
 * to compare the result with what was last told. A gain is told at once, a loss only when the
 * grace timer runs out with both facts still false. Host questions are asynchronous and numbered,
 * so a late answer cannot overwrite newer state.
 */
#include "desktop/tray_area.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

namespace plappino::desktop {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kCallTimeoutMs = 5000;

// An X11 system tray owns the selection of its screen.
std::string system_tray_selection(GdkDisplay* display) {
  // The selection name ends in the screen number: screen 0 gives _NET_SYSTEM_TRAY_S0.
  GdkScreen* screen = gdk_display_get_default_screen(display);
  return "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
}

bool has_system_tray() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  return XGetSelectionOwner(x, XInternAtom(x, system_tray_selection(display).c_str(), False)) != None;
}

// Allocated per question and freed by on_host_answer, which runs for cancelled calls too.
struct HostQuestion {
  TrayAreaWatch* watch;
  unsigned asked;
};

void on_host_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* question = static_cast<HostQuestion*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // A watch that ended cancelled its questions and is gone.
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  bool registered = false;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The reply type only promises some variant, so the value's own type is checked before it is
    // read as a boolean.
    registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  if (error) g_error_free(error);
  // After a cancellation the watch pointer dangles and must not be touched. Other errors, a
  // timeout among them, count as no host registered.
  if (!cancelled) question->watch->host_answer(question->asked, registered);
  delete question;
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer watch) {
  static_cast<TrayAreaWatch*>(watch)->watcher_appeared();
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer watch) {
  static_cast<TrayAreaWatch*>(watch)->watcher_vanished();
}

// StatusNotifierHostRegistered and ...Unregistered: another host may still
// be there after one went, so the watcher is asked again either way.
void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant*,
                       gpointer watch) {
  if (g_str_has_prefix(name, "StatusNotifierHost")) static_cast<TrayAreaWatch*>(watch)->ask_for_host();
}

void on_system_tray_owner(GtkClipboard*, GdkEvent*, gpointer watch) {
  static_cast<TrayAreaWatch*>(watch)->system_tray_changed();
}

gboolean on_grace_over(gpointer watch) {
  static_cast<TrayAreaWatch*>(watch)->grace_over();
  return G_SOURCE_REMOVE;
}

}  // namespace

TrayAreaWatch::TrayAreaWatch(std::function<void(bool found)> found, std::chrono::seconds grace)
    : found_(std::move(found)), grace_(grace), cancel_(g_cancellable_new()) {
  // Without a session bus this stays null, and only the X11 tray is watched.
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_) {
    host_signals_ = g_dbus_connection_signal_subscribe(bus_, kWatcherName, kWatcherName, nullptr, kWatcherPath,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this,
                                                       nullptr);
    // Never started for the question: a watcher that is not running has no host.
    name_watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 on_watcher_appeared, on_watcher_vanished, this, nullptr);
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    // The toolkit hears of every change of the selection's owner, also of
    // an owner that went away without giving it up.
    system_tray_ = gtk_clipboard_get_for_display(display, gdk_atom_intern(system_tray_selection(display).c_str(),
                                                                          FALSE));
    g_signal_connect(system_tray_, "owner-change", G_CALLBACK(on_system_tray_owner), this);
    // The signal reports changes only, so a tray that is already there has to be read once here.
    has_system_tray_ = has_system_tray();
  }
  grace_timer_ = g_timeout_add_seconds(static_cast<guint>(grace_.count()), on_grace_over, this);
}

TrayAreaWatch::~TrayAreaWatch() {
  if (grace_timer_) g_source_remove(grace_timer_);
  if (system_tray_) g_signal_handlers_disconnect_by_data(system_tray_, this);
  // Pending calls still complete after this destructor, with the cancelled error that keeps
  // on_host_answer off the watch.
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (bus_) {
    if (name_watch_) g_bus_unwatch_name(name_watch_);
    if (host_signals_) g_dbus_connection_signal_unsubscribe(bus_, host_signals_);
    g_object_unref(bus_);
  }
}

void TrayAreaWatch::watcher_appeared() { ask_for_host(); }

void TrayAreaWatch::watcher_vanished() {
  // Makes answers still under way stale: if question 3 is pending, the count becomes 4 and answer
  // 3 is dropped.
  ++asked_;
  host_ = false;
  follow();
}

void TrayAreaWatch::ask_for_host() {
  if (!bus_) return;
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancel_, on_host_answer,
                         new HostQuestion{this, ++asked_});
}

void TrayAreaWatch::host_answer(unsigned asked, bool registered) {
  if (asked != asked_) return;
  host_ = registered;
  follow();
}

void TrayAreaWatch::system_tray_changed() {
  has_system_tray_ = has_system_tray();
  follow();
}

void TrayAreaWatch::grace_over() {
  // The source ends when on_grace_over returns, so its id is cleared first; otherwise follow() or
  // the destructor would remove a source that is gone.
  grace_timer_ = 0;
  const bool found = host_ || has_system_tray_;
  // An empty told_ equals neither true nor false, so the first verdict is told even when nothing
  // was found.
  if (told_ == found) return;
  told_ = found;
  found_(found);
}

void TrayAreaWatch::follow() {
  // Before the first verdict the start's grace is still running.
  if (!told_) return;
  const bool found = host_ || has_system_tray_;
  // The place came back within the grace: with 10 seconds of grace, a panel lost at 0 and back at
  // 4 stops the timer, and told_ is still true, so nothing is reported.
  if (found && grace_timer_) {
    g_source_remove(grace_timer_);
    grace_timer_ = 0;
  }
  if (found == *told_) return;
  if (found) {
    told_ = true;
    found_(true);
  } else if (!grace_timer_) {
    // Started only when no timer runs, so further changes during a loss do not prolong the grace.
    grace_timer_ = g_timeout_add_seconds(static_cast<guint>(grace_.count()), on_grace_over, this);
  }
}

}  // namespace plappino::desktop
