#include "desktop/gtk_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cstdio>

#include "desktop/status_item_additions.h"
#include "desktop/tray_indicator.h"
#include "desktop/tray_pixels.h"
#include "shell/headless_window.h"

namespace plappino::desktop {

namespace {

// The desktop lists the item by this id; the library's object for it lies
// at the path below.
constexpr const char* kIndicatorId = "plappino";
constexpr std::string_view kIndicatorPathPrefix = "/org/ayatana/NotificationItem/";

struct ItemChoice {
  std::function<void(const std::string&)>* on_item;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* choice = static_cast<ItemChoice*>(data);
  (*choice->on_item)(choice->id);
}

void free_choice(gpointer data, GClosure*) { delete static_cast<ItemChoice*>(data); }

// One line per item: kind, id, enabled, text, and submenus indented.
void describe(const shell::Menu& menu, std::string& out, int depth) {
  for (const auto& item : menu.items()) {
    out += std::string(static_cast<std::size_t>(depth), ' ') + std::to_string(static_cast<int>(item->kind())) + '\t' +
           item->id() + '\t' + (item->enabled() ? "1" : "0") + '\t' + item->text() + '\n';
    if (auto sub = item->submenu_menu()) describe(*sub, out, depth + 1);
  }
}

// A name the host looks up in the item's icon theme, and a file name there:
// letters, digits, dashes and underscores, ending in "-symbolic".
bool is_symbolic_icon_name(const std::string& name) {
  constexpr std::string_view kSuffix = "-symbolic";
  const bool plain = std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  return plain && name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

bool theme_has(const std::string& name) {
  return !name.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str());
}

void say_no_icon_files(const std::string& why) {
  std::fprintf(stderr, "Plappino: Das Symbol kommt ohne eigene Bilddateien aus: %s\n", why.c_str());
}

}  // namespace

GtkTray::GtkTray(MainThread& main, shell::TrayConfig config, Result<PrivateFolder> icon_folder,
                 std::function<void(const std::string&)> on_item, std::function<void()> on_activate)
    : main_(main), id_(config.id), on_item_(std::move(on_item)), menu_(config.menu) {
  if (icon_folder) {
    icon_folder_.emplace(std::move(*icon_folder));
    if (auto theme = icon_folder_->folder("icons"))
      theme_folder_.emplace(std::move(*theme));
    else
      say_no_icon_files(theme.error());
  } else {
    say_no_icon_files(icon_folder.error());
  }
  // `id_` is the program's own handle for the item.
  indicator_ = new_tray_indicator(kIndicatorId);
  // The library's connection: the process's one session bus connection.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  additions_ = std::make_unique<StatusItemAdditions>(bus, std::string(kIndicatorPathPrefix) + kIndicatorId,
                                                     std::move(on_activate));
  if (bus) g_object_unref(bus);
  if (theme_folder_) app_indicator_set_icon_theme_path(indicator_, theme_folder_->path().c_str());
  app_indicator_set_title(indicator_, config.tooltip.c_str());
  (void)show_picture(config.icon);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  follow_menu();
}

GtkTray::~GtkTray() = default;

void GtkTray::end_activation() { additions_->end_activation(); }

Result<std::string> GtkTray::write_icon(const std::vector<std::uint8_t>& png) {
  if (!shell::looks_like_png(png)) return fail("Das Bild lässt sich nicht lesen.");
  if (!icon_folder_) return fail("Das Symbol lässt sich nicht ablegen.");
  // A new name each time: the tray host caches icons by their path.
  const std::string name = id_ + "-" + std::to_string(icon_count_++) + ".png";
  if (!icon_folder_->write(name, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())))
    return fail("Das Symbol lässt sich nicht ablegen.");
  if (icon_count_ > 1) icon_folder_->remove(id_ + "-" + std::to_string(icon_count_ - 2) + ".png");
  return (icon_folder_->path() / name).string();
}

// Each name's drawing is the same for the whole run, so a host may cache it
// by name; it is written again only when something took it away.
Result<void> GtkTray::write_symbolic_icon(const shell::TrayPicture& picture) {
  if (!theme_folder_) return fail("Das Symbol lässt sich nicht ablegen.");
  const std::string file = picture.symbolic_name + ".svg";
  if (written_icons_.contains(picture.symbolic_name) && theme_folder_->has_file(file)) return {};
  if (!theme_folder_->write(file, picture.symbolic_svg)) return fail("Das Symbol lässt sich nicht ablegen.");
  written_icons_.insert(picture.symbolic_name);
  return {};
}

Result<std::string> GtkTray::icon_name(const shell::TrayPicture& picture) {
  if (theme_has(picture.theme_name)) return picture.theme_name;
  if (picture.is_template && is_symbolic_icon_name(picture.symbolic_name) && !picture.symbolic_svg.empty()) {
    if (auto written = write_symbolic_icon(picture); !written) return fail(written.error());
    return picture.symbolic_name;
  }
  return write_icon(picture.png);
}

Result<void> GtkTray::show_picture(const shell::TrayPicture& picture) {
  // The X11 system tray's icon and a host reading pixels follow the
  // indicator's icon name, so the pixels come first.
  if (GdkPixbuf* pixels = tray_pixels(picture)) {
    set_tray_pixels(indicator_, pixels);
    additions_->set_pixels(pixels);
    g_object_unref(pixels);
  }
  auto name = icon_name(picture);
  // Without a name the pixels still show where a host takes them.
  const gchar* title = app_indicator_get_title(indicator_);
  app_indicator_set_icon_full(indicator_, name ? name->c_str() : "", title ? title : "");
  if (!name) return fail(name.error());
  return {};
}

Result<void> GtkTray::set_icon(shell::TrayPicture picture) {
  if (!shell::looks_like_png(picture.png)) return fail("Das Bild lässt sich nicht lesen.");
  return main_.compute<void>([&]() -> Result<void> { return show_picture(picture); });
}

Result<void> GtkTray::set_tooltip(std::string text) {
  return main_.compute<void>([&]() -> Result<void> {
    app_indicator_set_title(indicator_, text.c_str());
    return {};
  });
}

std::string GtkTray::menu_snapshot() const {
  std::string out;
  if (menu_) describe(*menu_, out, 0);
  return out;
}

void GtkTray::follow_menu() {
  std::string now = menu_snapshot();
  if (now == rendered_ && !rendered_.empty()) return;
  rendered_ = std::move(now);
  GtkWidget* menu = menu_ ? render(*menu_) : gtk_menu_new();
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
}

GtkWidget* GtkTray::render(const shell::Menu& model) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : model.items()) {
    GtkWidget* widget = nullptr;
    switch (item->kind()) {
      case shell::MenuItemKind::separator:
        widget = gtk_separator_menu_item_new();
        break;
      case shell::MenuItemKind::submenu:
        widget = gtk_menu_item_new_with_label(item->text().c_str());
        if (auto sub = item->submenu_menu()) gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), render(*sub));
        break;
      case shell::MenuItemKind::normal:
      case shell::MenuItemKind::standard: {
        widget = gtk_menu_item_new_with_label(item->text().c_str());
        // Labels are plain text: an underscore is no mnemonic here.
        gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), FALSE);
        gtk_widget_set_sensitive(widget, item->enabled());
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemChoice{&on_item_, item->id()},
                              free_choice, GConnectFlags(0));
        break;
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return menu;
}

}  // namespace plappino::desktop
