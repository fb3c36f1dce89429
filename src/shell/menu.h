#pragma once
// Menu model of the tray and the application menu. Items and menus are
// shared handles that may be changed from any thread; a backend renders the
// model and reports choices of items by their id.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace plappino::shell {

class Menu;

// Called after any menu or item changed, with no menu lock held, on the
// thread that changed it. One listener for the process: the backend that
// renders menus, so that it renders them again only when they change.
void set_menu_change_listener(std::function<void()> listener);

// The shell's own items, each doing its standard action in the front window.
enum class StandardAction { about, quit, undo, redo, cut, copy, paste, select_all, minimize, close_window };

enum class MenuItemKind { normal, separator, standard, submenu };

class MenuItem {
 public:
  static std::shared_ptr<MenuItem> normal(std::string id, std::string text, bool enabled);
  static std::shared_ptr<MenuItem> separator();
  static std::shared_ptr<MenuItem> standard(StandardAction action, std::string text);
  static std::shared_ptr<MenuItem> submenu(std::string text, std::shared_ptr<Menu> menu);

  MenuItemKind kind() const { return kind_; }
  const std::string& id() const { return id_; }  // empty for separators
  std::optional<StandardAction> action() const { return action_; }
  std::shared_ptr<Menu> submenu_menu() const { return submenu_; }

  std::string text() const;
  bool enabled() const;
  void set_text(std::string text);
  void set_enabled(bool enabled);

 private:
  MenuItem(MenuItemKind kind, std::string id, std::string text, bool enabled);

  const MenuItemKind kind_;
  const std::string id_;
  std::optional<StandardAction> action_;
  std::shared_ptr<Menu> submenu_;
  mutable std::mutex mutex_;
  std::string text_;
  bool enabled_;
};

class Menu {
 public:
  static std::shared_ptr<Menu> create();

  void append(std::shared_ptr<MenuItem> item);
  // Fails when `position` lies beyond the end or the item is in the menu already.
  Result<void> insert(std::shared_ptr<MenuItem> item, std::size_t position);
  // Fails when the item is not in the menu.
  Result<void> remove(const std::shared_ptr<MenuItem>& item);
  std::optional<std::size_t> position_of(std::string_view id) const;
  std::optional<std::size_t> position_of(const std::shared_ptr<MenuItem>& item) const;
  // A copy of the items in menu order.
  std::vector<std::shared_ptr<MenuItem>> items() const;
  // The item with this id, searched in submenus too; null when none.
  std::shared_ptr<MenuItem> find(std::string_view id) const;

 private:
  Menu() = default;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<MenuItem>> items_;
};

}  // namespace plappino::shell
