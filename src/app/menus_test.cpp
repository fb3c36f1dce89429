/*
 * Builds both menus and compares them entry by entry with written-out lists, so a changed label,
 * order, id or enabled state fails here. The app menu is flattened into rows that a helper
 * compares; the tray menu is checked by id, and its handles are then held against the menu itself.
 * A label changed on purpose has to be changed here too.
 */
#include "app/menus.h"

#include <gtest/gtest.h>

namespace plappino::app {
namespace {

using shell::MenuItemKind;
using shell::StandardAction;

// One menu entry reduced to what the app menu tests compare. `action` defaults to none, so a
// separator row can leave it out.
struct Row {
  MenuItemKind kind;
  std::string text;
  std::optional<StandardAction> action = std::nullopt;
};

std::vector<Row> rows(const shell::Menu& menu) {
  std::vector<Row> out;
  for (const auto& item : menu.items()) out.push_back({item->kind(), item->text(), item->action()});
  return out;
}

// Compares a whole menu with the expected rows, in order and without gaps.
void expect_rows(const shell::Menu& menu, const std::vector<Row>& expected) {
  const auto actual = rows(menu);
  // A fatal failure leaves this helper before the loop could index past the shorter list; the
  // calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].kind, expected[i].kind);
    // A separator's text is not compared, but its action still is: it must have none.
    if (expected[i].kind != MenuItemKind::separator) {
      EXPECT_EQ(actual[i].text, expected[i].text);
    }
    EXPECT_EQ(actual[i].action, expected[i].action);
  }
}

TEST(MenusTest, AppMenuHasTheThreeSubmenusWithStandardItems) {
  const auto menu = build_app_menu();
  const auto items = menu->items();
  // Stops the test here, since the lines below index the items 0 to 2.
  ASSERT_EQ(items.size(), 3u);
  const Row sep{MenuItemKind::separator, ""};
  EXPECT_EQ(items[0]->text(), "Plappino");
  expect_rows(*items[0]->submenu_menu(), {{MenuItemKind::standard, "Über Plappino", StandardAction::about}, sep,
                                          {MenuItemKind::standard, "Plappino beenden", StandardAction::quit}});
  EXPECT_EQ(items[1]->text(), "Bearbeiten");
  expect_rows(*items[1]->submenu_menu(),
              {{MenuItemKind::standard, "Widerrufen", StandardAction::undo},
               {MenuItemKind::standard, "Wiederholen", StandardAction::redo}, sep,
               {MenuItemKind::standard, "Ausschneiden", StandardAction::cut},
               {MenuItemKind::standard, "Kopieren", StandardAction::copy},
               {MenuItemKind::standard, "Einsetzen", StandardAction::paste},
               {MenuItemKind::standard, "Alles auswählen", StandardAction::select_all}});
  EXPECT_EQ(items[2]->text(), "Fenster");
  expect_rows(*items[2]->submenu_menu(), {{MenuItemKind::standard, "Im Dock ablegen", StandardAction::minimize},
                                          {MenuItemKind::standard, "Schließen", StandardAction::close_window}});
}

TEST(MenusTest, TrayMenuHasItsItemsInOrderWithTheRecordingItemsKeptOut) {
  const TrayState tray = build_tray_menu("Alt+Leertaste");
  // Ids and enabled states are compared here, which `Row` does not hold.
  struct Item {
    std::string id;
    std::string text;
    bool enabled;
  };
  // An empty id marks a separator; the text and the enabled flag beside it are fillers that the
  // loop skips.
  const std::vector<Item> expected = {
      {"hotkey", "Diktieren: Alt+Leertaste", false},
      {"quota", "Kontingent wird geladen …", false},
      {"", "", true},
      {"meeting", "Meeting aufnehmen", true},
      {"notice", "Aufnahme-Hinweis kopieren", true},
      {"meetings", "Meetings …", true},
      {"", "", true},
      {"settings", "Einstellungen …", true},
      {"history", "Verlauf …", true},
      {"", "", true},
      {"news", "Was ist neu …", true},
      {"updates", "Nach Updates suchen …", true},
      {"quit", "Plappino beenden", true},
  };
  const auto items = tray.menu->items();
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (expected[i].id.empty()) {
      EXPECT_EQ(items[i]->kind(), MenuItemKind::separator);
      continue;
    }
    EXPECT_EQ(items[i]->id(), expected[i].id);
    EXPECT_EQ(items[i]->text(), expected[i].text);
    EXPECT_EQ(items[i]->enabled(), expected[i].enabled);
  }
  // The recording items must be ready for use, enabled and labelled, although the menu does not
  // hold them yet.
  for (const auto& [item, id, text] : {std::tuple{tray.rec_pause, "rec_pause", "Pausieren"},
                                       std::tuple{tray.rec_finish, "rec_finish", "Beenden"},
                                       std::tuple{tray.rec_discard, "rec_discard", "Verwerfen …"}}) {
    EXPECT_EQ(item->id(), id);
    EXPECT_EQ(item->text(), text);
    EXPECT_TRUE(item->enabled());
    EXPECT_FALSE(tray.menu->position_of(item)) << id << " waits outside the menu";
  }
  // The handle itself is compared, not its text: a second item with the same id would not do,
  // because changes made through the handle would then miss the menu.
  EXPECT_EQ(tray.hotkey, tray.menu->find("hotkey"));
  EXPECT_EQ(tray.quota, tray.menu->find("quota"));
  EXPECT_EQ(tray.meeting, tray.menu->find("meeting"));
  EXPECT_EQ(tray.updates, tray.menu->find("updates"));
  EXPECT_EQ(tray.icon, TrayIcon::idle);
  EXPECT_EQ(tray.shown_kind, RecordingKind::none);
}

}  // namespace
}  // namespace plappino::app
