/*
 * Checks the menu model in memory, without a backend: positions and refusals, search through
 * submenus, and calls to the change listener. Refusals are expected as false results. The listener
 * belongs to the whole process, so the test that sets one has to take it away again.
 */
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <functional>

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

  // The hotkey is at 0 and the separator at 1; removing the item at 2 makes 2 the end, where the
  // next insert puts its replacement.
  EXPECT_EQ(menu->position_of("meeting"), 2u);
  ASSERT_TRUE(menu->remove(meeting));
  ASSERT_TRUE(menu->insert(pause, 2));
  EXPECT_EQ(menu->position_of(pause), 2u);
  EXPECT_FALSE(menu->position_of("meeting"));

  // These refusals leave three items in the menu, which makes 4 too far and 3 just the end; the
  // last insert brings the size to four.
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
  // The search starts at the bar but returns the same object that `edit` holds, so changes through
  // this handle must show up there.
  ASSERT_NE(own, nullptr);
  own->set_text("Anders");
  own->set_enabled(false);
  EXPECT_EQ(edit->items()[1]->text(), "Anders");
  EXPECT_FALSE(edit->items()[1]->enabled());
  EXPECT_EQ(bar->find(""), nullptr) << "standard items and separators have no id";
  EXPECT_EQ(edit->items()[0]->action(), StandardAction::copy);
}

// The desktop renders its tray menu again on these calls instead of
// comparing it with the model on a timer: every change must be heard, and
// a refused one need not be.
TEST(MenuTest, EveryChangeIsHeardAndRefusedOnesAreNot) {
  int heard = 0;
  set_menu_change_listener([&heard] { ++heard; });
  auto menu = Menu::create();
  auto item = MenuItem::normal("meeting", "Meeting aufnehmen", true);
  auto sub = Menu::create();
  menu->append(MenuItem::submenu("Mehr", sub));
  // The cases build on each other and must keep their order: the item enters the submenu, is
  // changed and removed, and only then can the second removal fail. Likewise the repeated insert
  // fails because the one before it succeeded. By the last case the submenu is empty, so position
  // 5 is out of range.
  const struct {
    const char* change;
    std::function<void()> apply;
    int heard;
  } cases[] = {
      {"append to a submenu", [&] { sub->append(item); }, 1},
      {"text", [&] { item->set_text("Meeting beenden"); }, 1},
      {"enabled", [&] { item->set_enabled(false); }, 1},
      {"remove", [&] { (void)sub->remove(item); }, 1},
      {"remove what is not there", [&] { (void)sub->remove(item); }, 0},
      {"insert", [&] { (void)menu->insert(item, 0); }, 1},
      {"insert twice", [&] { (void)menu->insert(item, 1); }, 0},
      {"insert beyond the end", [&] { (void)sub->insert(MenuItem::separator(), 5); }, 0},
  };
  for (const auto& c : cases) {
    // Counts each case alone and discards the call caused by the setup's own `append`.
    heard = 0;
    c.apply();
    EXPECT_EQ(heard, c.heard) << c.change;
  }
  // The listener refers to the local counter and would outlive it, so it is removed before the
  // test returns. The last case left the counter at 0, so the check below shows that the further
  // change went unheard.
  set_menu_change_listener(nullptr);
  item->set_text("ungehört");
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace plappino::shell
