/*
 * Keeps the menu tree and tells one process-wide listener when it changes. Each menu and each item
 * has its own mutex: a change is made under it, the lock is released, and then `changed` runs, so
 * the listener can read the model back without a deadlock. Refused changes return before that call
 * and stay silent.
 */
#include "shell/menu.h"

#include <algorithm>

namespace plappino::shell {
namespace {

// The mutex guards replacing and copying the function, not calling it.
struct ChangeListener {
  std::mutex mutex;
  std::function<void()> listener;
};

ChangeListener& change_listener() {
  // Allocated and not deleted, so a menu changed while the process shuts down still finds a valid
  // mutex and listener.
  static ChangeListener& slot = *new ChangeListener;
  return slot;
}

void changed() {
  std::function<void()> listener;
  {
    std::scoped_lock lock(change_listener().mutex);
    // Calling a copy outside the lock lets the listener replace itself. It also means that a call
    // already under way can outlast `set_menu_change_listener`, so whatever the listener captures
    // has to live long enough.
    listener = change_listener().listener;
  }
  if (listener) listener();
}

}  // namespace

void set_menu_change_listener(std::function<void()> listener) {
  std::scoped_lock lock(change_listener().mutex);
  change_listener().listener = std::move(listener);
}

MenuItem::MenuItem(MenuItemKind kind, std::string id, std::string text, bool enabled)
    : kind_(kind), id_(std::move(id)), text_(std::move(text)), enabled_(enabled) {}

std::shared_ptr<MenuItem> MenuItem::normal(std::string id, std::string text, bool enabled) {
  return std::shared_ptr<MenuItem>(new MenuItem(MenuItemKind::normal, std::move(id), std::move(text), enabled));
}

std::shared_ptr<MenuItem> MenuItem::separator() {
  return std::shared_ptr<MenuItem>(new MenuItem(MenuItemKind::separator, "", "", false));
}

std::shared_ptr<MenuItem> MenuItem::standard(StandardAction action, std::string text) {
  auto item = std::shared_ptr<MenuItem>(new MenuItem(MenuItemKind::standard, "", std::move(text), true));
  // Set before the item is handed out and not changed afterwards, which is why the getter needs no
  // lock; the same holds for `submenu_`.
  item->action_ = action;
  return item;
}

std::shared_ptr<MenuItem> MenuItem::submenu(std::string text, std::shared_ptr<Menu> menu) {
  auto item = std::shared_ptr<MenuItem>(new MenuItem(MenuItemKind::submenu, "", std::move(text), true));
  item->submenu_ = std::move(menu);
  return item;
}

std::string MenuItem::text() const {
  std::scoped_lock lock(mutex_);
  return text_;
}

bool MenuItem::enabled() const {
  std::scoped_lock lock(mutex_);
  return enabled_;
}

// The listener is called even when the new text equals the old one.
void MenuItem::set_text(std::string text) {
  {
    std::scoped_lock lock(mutex_);
    text_ = std::move(text);
  }
  changed();
}

void MenuItem::set_enabled(bool enabled) {
  {
    std::scoped_lock lock(mutex_);
    enabled_ = enabled;
  }
  changed();
}

std::shared_ptr<Menu> Menu::create() { return std::shared_ptr<Menu>(new Menu()); }

void Menu::append(std::shared_ptr<MenuItem> item) {
  {
    std::scoped_lock lock(mutex_);
    items_.push_back(std::move(item));
  }
  changed();
}

Result<void> Menu::insert(std::shared_ptr<MenuItem> item, std::size_t position) {
  {
    std::scoped_lock lock(mutex_);
    // A position equal to the size is allowed and appends: with three items, 3 works and 4 fails.
    // Both checks come before the insertion, so a refusal leaves the menu as it was.
    if (position > items_.size()) return fail("Position liegt hinter dem Ende des Menüs.");
    // Compares handles, not ids, so two separate items with the same id can both be in the menu.
    if (std::find(items_.begin(), items_.end(), item) != items_.end()) return fail("Eintrag ist schon im Menü.");
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  }
  changed();
  return {};
}

Result<void> Menu::remove(const std::shared_ptr<MenuItem>& item) {
  {
    std::scoped_lock lock(mutex_);
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return fail("Eintrag ist nicht im Menü.");
    items_.erase(it);
  }
  changed();
  return {};
}

// Looks at this menu's own items only, unlike `find`. Items with an empty id are skipped, and the
// first match wins.
std::optional<std::size_t> Menu::position_of(std::string_view id) const {
  std::scoped_lock lock(mutex_);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i]->id().empty() && items_[i]->id() == id) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> Menu::position_of(const std::shared_ptr<MenuItem>& item) const {
  std::scoped_lock lock(mutex_);
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - items_.begin());
}

std::vector<std::shared_ptr<MenuItem>> Menu::items() const {
  std::scoped_lock lock(mutex_);
  return items_;
}

// Depth first: a submenu is searched before the items that follow it. The loop walks the copy from
// `items`, so no menu stays locked during the descent and other threads may change the menus
// meanwhile. Menus must not contain themselves, or a search for an unknown id would not end.
std::shared_ptr<MenuItem> Menu::find(std::string_view id) const {
  for (const auto& item : items()) {
    if (!item->id().empty() && item->id() == id) return item;
    if (auto sub = item->submenu_menu()) {
      if (auto found = sub->find(id)) return found;
    }
  }
  return nullptr;
}

}  // namespace plappino::shell
