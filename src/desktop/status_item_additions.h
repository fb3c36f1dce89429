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
//
// The library answers every call to the item and to its menu on the main
// thread, one queued task each: any process on the bus could flood that
// queue. At most `kMaxCallsHandedOn` calls wait at a time, for the library
// or for their answer to go out (those for the added properties too, whose
// answers a caller that never reads would otherwise heap up); a call beyond
// that is refused at once (dropped when it wants no answer), and a call for
// a property that wants no answer is not answered at all.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GdkPixbuf GdkPixbuf;

namespace plappino::desktop {

inline constexpr std::size_t kMaxCallsHandedOn = 64;

class StatusItemAdditions {
 public:
  // `connection`: the library's (the process's session bus). `item_path`:
  // the object path of the library's item. `on_activate` runs on the bus's
  // own thread.
  StatusItemAdditions(GDBusConnection* connection, std::string item_path, std::function<void()> on_activate);
  // Ends activation as `end_activation` does.
  ~StatusItemAdditions();
  StatusItemAdditions(const StatusItemAdditions&) = delete;
  StatusItemAdditions& operator=(const StatusItemAdditions&) = delete;

  // The icon's pixels, given before its name changes: a host reads them
  // again when the item says the icon changed.
  void set_pixels(GdkPixbuf* pixels);

  // From now on a click of a host reaches nothing; an activation under way
  // is waited for. The program calls it when it ends, so that no click
  // reaches the parts it takes down.
  void end_activation();

  // The calls handed on to the library whose answers have not gone out yet.
  std::size_t calls_awaiting_answer() const;

  struct Answers;

 private:
  GDBusConnection* connection_ = nullptr;
  unsigned filter_ = 0;
  // Shared with the filter, which may still run for a moment after it was
  // taken off the connection.
  std::shared_ptr<Answers> answers_;
};

}  // namespace plappino::desktop
