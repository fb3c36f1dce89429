#include "shell/menu.h"

#include <gtest/gtest.h>

namespace plappino::shell {
namespace {

TEST(MenuTest, ItemsMoveInAndOutOfTheMenu) {
  auto menu = Menu::create();
  auto hotkey = MenuItem::normal("hotkey", "Diktieren: Alt+Leertaste", false);
  auto meeting = MenuItem::normal("meeting", "Meeting aufnehmen", true);
  auto pause = MenuItem::normal("rec_pause", "Pausieren", true);
  menu->append(hotkey);
  menu->append(MenuItem::separator());
  menu->append(meeting);

  EXPECT_EQ(menu->position_of("meeting"), 2u);
  ASSERT_TRUE(menu->remove(meeting));
  ASSERT_TRUE(menu->insert(pause, 2));
  EXPECT_EQ(menu->position_of(pause), 2u);
  EXPECT_FALSE(menu->position_of("meeting"));

  EXPECT_FALSE(menu->remove(meeting)) << "not in the menu any more";
  EXPECT_FALSE(menu->insert(pause, 0)) << "already in the menu";
  EXPECT_FALSE(menu->insert(meeting, 4)) << "beyond the end";
  EXPECT_TRUE(menu->insert(meeting, 3)) << "at the end";
  EXPECT_EQ(menu->items().size(), 4u);
}

TEST(MenuTest, FindsItemsInSubmenusAndChangesThem) {
  auto edit = Menu::create();
  edit->append(MenuItem::standard(StandardAction::copy, "Kopieren"));
  edit->append(MenuItem::normal("own", "Eigenes", true));
  auto bar = Menu::create();
  bar->append(MenuItem::submenu("Bearbeiten", edit));

  auto own = bar->find("own");
  ASSERT_NE(own, nullptr);
  own->set_text("Anders");
  own->set_enabled(false);
  EXPECT_EQ(edit->items()[1]->text(), "Anders");
  EXPECT_FALSE(edit->items()[1]->enabled());
  EXPECT_EQ(bar->find(""), nullptr) << "standard items and separators have no id";
  EXPECT_EQ(edit->items()[0]->action(), StandardAction::copy);
}

}  // namespace
}  // namespace plappino::shell
