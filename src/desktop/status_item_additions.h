#pragma once
// What the tray's status notifier item answers beyond what the indicator
// library offers, on the library's own object on the session bus:
// - `IconPixmap`, the icon as pixels, for a host that draws no icon by
//   name from its theme (swaybar asks for nothing else then);
// - `ItemIsMenu`, so that a host with menus opens the menu on a left click;
// - `Activate` and `ContextMenu`, which a host without menus sends on a
//   click: the program then shows its main window.
// The library registers the object with a fixed interface, so these are
// answered by a filter on the connection, ahead of the library.
#include <functional>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GdkPixbuf GdkPixbuf;

namespace plappino::desktop {

class StatusItemAdditions {
 public:
  // `item_path`: the object path of the library's item. `on_activate` runs
  // on the bus's own thread.
  StatusItemAdditions(std::string item_path, std::function<void()> on_activate);
  ~StatusItemAdditions();
  StatusItemAdditions(const StatusItemAdditions&) = delete;
  StatusItemAdditions& operator=(const StatusItemAdditions&) = delete;

  // The icon's pixels, given before its name changes: a host reads them
  // again when the item says the icon changed.
  void set_pixels(GdkPixbuf* pixels);

  struct Answers;

 private:
  GDBusConnection* connection_ = nullptr;
  unsigned filter_ = 0;
  // Shared with the filter, which may still run for a moment after it was
  // taken off the connection.
  std::shared_ptr<Answers> answers_;
};

}  // namespace plappino::desktop
