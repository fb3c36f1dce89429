#pragma once
// The tray on a Linux desktop: a status notifier item with the shell's menu
// model rendered as a GTK menu. The model may change from any thread; the
// rendered menu follows it on the main thread. A template picture is named
// by its name in the desktop's icon themes, which each panel draws in its
// own colours; where no theme has it, as a symbolic icon of the program's
// own icon theme, in the folder the item names as its icon theme path; and
// as pixels that read on any panel for a host that takes pixels alone.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/main_thread.h"
#include "desktop/private_folder.h"
#include "shell/shell.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace plappino::desktop {

class StatusItemAdditions;

class GtkTray final : public shell::Tray {
 public:
  // On the main thread. `icon_folder` holds the program's own icon files.
  // `on_item` gets the id of a chosen item; `on_activate` runs, on any
  // thread, when a host without menus is clicked.
  GtkTray(MainThread& main, shell::TrayConfig config, Result<PrivateFolder> icon_folder,
          std::function<void(const std::string&)> on_item, std::function<void()> on_activate);
  ~GtkTray() override;

  const std::string& id() const override { return id_; }
  Result<void> set_icon(shell::TrayPicture picture) override;
  Result<void> set_tooltip(std::string text) override;

  // From now on a click of a host without menus reaches nothing; one under
  // way is waited for.
  void end_activation();

  // Main thread: renders the menu again when its model changed.
  void follow_menu();

 private:
  // Main thread.
  Result<void> show_picture(const shell::TrayPicture& picture);
  // The name the item gives its host for the picture.
  Result<std::string> icon_name(const shell::TrayPicture& picture);
  Result<std::string> write_icon(const std::vector<std::uint8_t>& png);
  Result<void> write_symbolic_icon(const shell::TrayPicture& picture);
  std::string menu_snapshot() const;
  GtkWidget* render(const shell::Menu& menu);

  MainThread& main_;
  const std::string id_;
  // None when the folder could not be had as the person's own: the icon
  // then goes by its theme name and its pixels alone.
  std::optional<PrivateFolder> icon_folder_;
  // The program's own icon theme, which the item names to its host.
  std::optional<PrivateFolder> theme_folder_;
  std::set<std::string> written_icons_;
  std::function<void(const std::string&)> on_item_;
  std::shared_ptr<shell::Menu> menu_;
  AppIndicator* indicator_ = nullptr;
  std::unique_ptr<StatusItemAdditions> additions_;
  std::string rendered_;
  std::mutex mutex_;
  unsigned icon_count_ = 0;
};

}  // namespace plappino::desktop
