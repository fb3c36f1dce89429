#pragma once
// Whether the desktop has a place that shows the tray icon: a panel that
// hosts status notifier items, or an X11 system tray, where the icon falls
// back to the older protocol. Openbox alone, or GNOME without its extension,
// has neither, and the icon is then nowhere to be seen. At a login the panel
// and the program start side by side, and a panel may restart or be
// switched on later, so the place is watched for the whole run.
#include <chrono>
#include <functional>
#include <optional>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GtkClipboard GtkClipboard;

namespace plappino::desktop {

class TrayAreaWatch {
 public:
  // Main thread. `found` runs on the main thread: once `grace` after the
  // start with what the desktop has then, and after that at every change,
  // at once when a place comes and `grace` after it went (a panel that
  // restarts is back by then, and nobody is told of it).
  TrayAreaWatch(std::function<void(bool found)> found, std::chrono::seconds grace);
  ~TrayAreaWatch();
  TrayAreaWatch(const TrayAreaWatch&) = delete;
  TrayAreaWatch& operator=(const TrayAreaWatch&) = delete;

  // Main thread, from the bus and the display.
  void watcher_appeared();
  void watcher_vanished();
  void host_answer(unsigned asked, bool registered);
  void ask_for_host();
  void system_tray_changed();
  void grace_over();

 private:
  void follow();

  std::function<void(bool)> found_;
  const std::chrono::seconds grace_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  GtkClipboard* system_tray_ = nullptr;
  unsigned name_watch_ = 0;
  unsigned host_signals_ = 0;
  unsigned grace_timer_ = 0;
  // Answers to earlier questions are dropped.
  unsigned asked_ = 0;
  bool host_ = false;
  bool has_system_tray_ = false;
  // What `found_` was told last; none before the first verdict.
  std::optional<bool> told_;
};

}  // namespace plappino::desktop
