/*
 * Builds the two menus bottom up from shell items: items go into their submenus first, then the
 * finished submenus into the bar menu. The tray builder works in three steps instead: it makes the
 * items as separate handles, appends those that are shown at the start, and copies the handles
 * that must stay reachable into the returned state. No handler is attached here; a tray item is
 * known outside by its id or its handle.
 */
#include "app/menus.h"

#include "app/app_context.h"

namespace plappino::app {

using shell::Menu;
using shell::MenuItem;
using shell::StandardAction;

std::shared_ptr<Menu> build_app_menu() {
  // A `std::string`, so that `+` can join it with the literals below.
  const std::string product(kProductName);
  auto app = Menu::create();
  app->append(MenuItem::standard(StandardAction::about, "Über " + product));
  app->append(MenuItem::separator());
  app->append(MenuItem::standard(StandardAction::quit, product + " beenden"));

  auto edit = Menu::create();
  edit->append(MenuItem::standard(StandardAction::undo, "Widerrufen"));
  edit->append(MenuItem::standard(StandardAction::redo, "Wiederholen"));
  edit->append(MenuItem::separator());
  edit->append(MenuItem::standard(StandardAction::cut, "Ausschneiden"));
  edit->append(MenuItem::standard(StandardAction::copy, "Kopieren"));
  edit->append(MenuItem::standard(StandardAction::paste, "Einsetzen"));
  edit->append(MenuItem::standard(StandardAction::select_all, "Alles auswählen"));

  auto window = Menu::create();
  window->append(MenuItem::standard(StandardAction::minimize, "Im Dock ablegen"));
  window->append(MenuItem::standard(StandardAction::close_window, "Schließen"));

  auto menu = Menu::create();
  menu->append(MenuItem::submenu(product, app));
  menu->append(MenuItem::submenu("Bearbeiten", edit));
  menu->append(MenuItem::submenu("Fenster", window));
  return menu;
}

TrayState build_tray_menu(std::string_view hotkey_label) {
  const std::string product(kProductName);
  // Made in this order; the menu below has its own.
  auto hotkey = MenuItem::normal("hotkey", "Diktieren: " + std::string(hotkey_label), false);
  // Like the hotkey line before it, made disabled: it only informs and cannot be chosen. Its text
  // is a placeholder, to be replaced through `tray.quota`.
  auto quota = MenuItem::normal("quota", "Kontingent wird geladen …", false);
  auto settings = MenuItem::normal("settings", "Einstellungen …", true);
  auto history = MenuItem::normal("history", "Verlauf …", true);
  auto meeting = MenuItem::normal("meeting", "Meeting aufnehmen", true);
  // This item and the next two are missing from the list below, so the returned handles are the
  // only way to reach them.
  auto rec_pause = MenuItem::normal("rec_pause", "Pausieren", true);
  auto rec_finish = MenuItem::normal("rec_finish", "Beenden", true);
  auto rec_discard = MenuItem::normal("rec_discard", "Verwerfen …", true);
  auto notice = MenuItem::normal("notice", "Aufnahme-Hinweis kopieren", true);
  auto meetings = MenuItem::normal("meetings", "Meetings …", true);
  auto updates = MenuItem::normal("updates", "Nach Updates suchen …", true);
  auto news = MenuItem::normal("news", "Was ist neu …", true);
  auto quit = MenuItem::normal("quit", product + " beenden", true);

  auto menu = Menu::create();
  // Each `separator()` call makes an item of its own. Of the thirteen items made above ten are
  // listed, which with three separators gives thirteen entries.
  for (const auto& item : {hotkey, quota, MenuItem::separator(), meeting, notice, meetings, MenuItem::separator(),
                           settings, history, MenuItem::separator(), news, updates, quit}) {
    menu->append(item);
  }

  TrayState tray;
  tray.quota = quota;
  tray.hotkey = hotkey;
  tray.meeting = meeting;
  tray.updates = updates;
  tray.menu = menu;
  tray.rec_pause = rec_pause;
  tray.rec_finish = rec_finish;
  tray.rec_discard = rec_discard;
  tray.shown_kind = RecordingKind::none;
  tray.icon = TrayIcon::idle;
  return tray;
}

}  // namespace plappino::app
