#pragma once
// The desktop's side of a tray, for tests: it owns the status notifier
// watcher's name on a bus, takes the items' registrations as a panel would,
// and drives an item's menu through the exported menu interface (its
// layout, and clicks on entries).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace plappino::test {

// A registered item: the bus name it answers on and its object path.
struct TrayItem {
  std::string bus_name;
  std::string path;
};

// One picture of the icon as pixels: ARGB32, four bytes a pixel in that
// order, rows without gaps.
struct TrayPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// What a host reads with one call for all the item's properties, as a
// host that keeps them does.
struct TrayProperties {
  std::string icon_name;
  std::optional<bool> item_is_menu;
  std::size_t pixmaps = 0;
};

// One entry of a menu as the panel would draw it.
struct TrayEntry {
  int id = 0;
  std::string label;  // empty for a separator
  bool enabled = true;
  bool visible = true;
  bool separator = false;
};

class TrayHost {
 public:
  explicit TrayHost(const std::string& bus_address);
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // Whether the watcher's name is ours.
  bool ok() const { return owns_name_; }
  // The first item that registers within `limit`.
  std::optional<TrayItem> wait_for_item(std::chrono::milliseconds limit);
  // The id the panel lists the item under.
  std::optional<std::string> id(const TrayItem& item);
  // The icon's name, which the panel looks up in the item's icon theme path.
  std::optional<std::string> icon_name(const TrayItem& item);
  std::optional<std::string> icon_theme_path(const TrayItem& item);
  // The icon as pixels, for a host that takes pixels alone.
  std::optional<std::vector<TrayPixmap>> pixmaps(const TrayItem& item);
  std::optional<TrayProperties> all_properties(const TrayItem& item);
  // A left click of a host without menus; false when the item refuses it.
  bool activate(const TrayItem& item);
  // The item's menu, top level, in order; none when it cannot be read.
  std::optional<std::vector<TrayEntry>> menu(const TrayItem& item);
  // Clicks the visible entry with this label; false when there is none or
  // the click is refused.
  bool click(const TrayItem& item, const std::string& label);

  // Main loop thread: a registration arrived.
  void registered(const std::string& sender, const std::string& service);

 private:
  // A property of the item that is a text or an object path.
  std::optional<std::string> text_property(const TrayItem& item, const char* name);
  // The value of a property, owned by the caller; null when it cannot be read.
  GVariant* property(const TrayItem& item, const char* name);
  std::optional<std::string> menu_path(const TrayItem& item);

  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  unsigned registration_ = 0;
  bool owns_name_ = false;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<TrayItem> items_;
};

}  // namespace plappino::test
