#pragma once
// The tray on a Linux desktop: a status notifier item with the shell's menu
// model rendered as a GTK menu. The model may change from any thread; the
// rendered menu follows it on the main thread.
#include <filesystem>
#include <functional>
#include <mutex>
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
  Result<void> set_icon(std::vector<std::uint8_t> png, bool is_template) override;
  Result<void> set_tooltip(std::string text) override;

  // Main thread: renders the menu again when its model changed.
  void follow_menu();

 private:
  Result<std::filesystem::path> write_icon(const std::vector<std::uint8_t>& png);
  std::string menu_snapshot() const;
  GtkWidget* render(const shell::Menu& menu);

  MainThread& main_;
  const std::string id_;
  const std::filesystem::path icon_folder_;
  std::function<void(const std::string&)> on_item_;
  std::shared_ptr<shell::Menu> menu_;
  AppIndicator* indicator_ = nullptr;
  std::string rendered_;
  std::mutex mutex_;
  unsigned icon_count_ = 0;
};

}  // namespace plappino::desktop
