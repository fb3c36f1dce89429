#pragma once
// The tray on a Linux desktop: a status notifier item with the shell's menu
// model rendered as a GTK menu. The model may change from any thread; the
// rendered menu follows it on the main thread. A template picture is shown
// as a symbolic icon of the program's own icon theme, in the folder the item
// names as its icon theme path, so that the panel draws it in its own
// foreground colour.
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "desktop/main_thread.h"
#include "shell/shell.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace plappino::desktop {

class GtkTray final : public shell::Tray {
 public:
  // On the main thread. `on_item` gets the id of a chosen item.
  GtkTray(MainThread& main, shell::TrayConfig config, std::filesystem::path icon_folder,
          std::function<void(const std::string&)> on_item);
  ~GtkTray() override;

  const std::string& id() const override { return id_; }
  Result<void> set_icon(shell::TrayPicture picture) override;
  Result<void> set_tooltip(std::string text) override;

  // Main thread: renders the menu again when its model changed.
  void follow_menu();

 private:
  // Main thread.
  Result<void> show_picture(const shell::TrayPicture& picture);
  // The name the item gives its host for the picture.
  Result<std::string> icon_name(const shell::TrayPicture& picture);
  Result<std::filesystem::path> write_icon(const std::vector<std::uint8_t>& png);
  Result<void> write_symbolic_icon(const shell::TrayPicture& picture);
  std::string menu_snapshot() const;
  GtkWidget* render(const shell::Menu& menu);

  MainThread& main_;
  const std::string id_;
  const std::filesystem::path icon_folder_;
  // The program's own icon theme, which the item names to its host.
  const std::filesystem::path theme_folder_;
  std::set<std::string> written_icons_;
  std::function<void(const std::string&)> on_item_;
  std::shared_ptr<shell::Menu> menu_;
  AppIndicator* indicator_ = nullptr;
  std::string rendered_;
  std::mutex mutex_;
  unsigned icon_count_ = 0;
};

}  // namespace plappino::desktop
