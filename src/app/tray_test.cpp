/*
 * Checks the tray against a headless shell: what the menu, icon and tooltip show for a given
 * recording state, and what a menu choice sets off. The fixture puts a small menu into the core's
 * tray state. The tests change the recording state or the capture's pause flag, run refresh(), and
 * read the result back from the menu items and the shell's tray. Without that refresh the tray
 * still shows the earlier state.
 */
#include "app/tray.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/meeting_control.h"
#include "app/menus.h"
#include "app/notices.h"
#include "app/tray_pictures.h"

namespace plappino::app {
namespace {

// Holds the same item objects that the core's tray state points to, so a test can read the labels
// directly after a refresh.
class TrayTest : public AppTest {
 protected:
  TrayTest() {
    using shell::MenuItem;
    menu = shell::Menu::create();
    for (const char* id : {"hotkey", "quota"}) menu->append(MenuItem::normal(id, id, false));
    menu->append(MenuItem::separator());
    // `meeting` lands at position 3, behind hotkey (0), quota (1) and the separator (2), which
    // equals kRecordingItemsPosition.
    for (const char* id : {"meeting", "notice", "meetings"}) menu->append(MenuItem::normal(id, id, true));
    // The three recording items are created but not put into the menu; inserting them is the work
    // of the code under test.
    rec_pause = MenuItem::normal("rec_pause", "Pausieren", true);
    rec_finish = MenuItem::normal("rec_finish", "Beenden", true);
    rec_discard = MenuItem::normal("rec_discard", "Verwerfen …", true);
    on_main([&] {
      shell::TrayConfig config;
      config.id = std::string(kTrayId);
      config.icon = tray_picture(false);
      config.tooltip = std::string(kTrayTooltip);
      config.menu = menu;
      ASSERT_TRUE(shell_.create_tray(config));
    });
    auto tray = core_->tray.lock();
    tray->menu = menu;
    tray->meeting = menu->find("meeting");
    tray->rec_pause = rec_pause;
    tray->rec_finish = rec_finish;
    tray->rec_discard = rec_discard;
    // Matches the idle picture the tray was created with. With not_set a refresh would return
    // before doing anything.
    tray->icon = TrayIcon::idle;
  }

  // The separator has an empty id and appears as "" in the list.
  std::vector<std::string> menu_ids() {
    std::vector<std::string> ids;
    for (const auto& item : menu->items()) ids.push_back(item->id());
    return ids;
  }
  // refresh_tray just queues its work, so the main thread has to be settled before anything is
  // checked.
  void refresh() {
    refresh_tray(app);
    settle_main();
  }
  shell::TrayConfig shown() { return shell_.headless_tray(kTrayId)->state(); }
  // The symbolic name identifies the picture, since it differs between idle and recording.
  std::string icon(bool recording) { return tray_picture(recording).symbolic_name; }

  std::shared_ptr<shell::Menu> menu;
  std::shared_ptr<shell::MenuItem> rec_pause, rec_finish, rec_discard;
};

// Each state has a name of the desktop's icon themes, its own template
// picture, and the same shape as a symbolic icon of its own name for a
// panel that recolours it.
TEST(TrayIconTest, EachStateHasAThemeNameA44By44TemplateAndASymbolicIcon) {
  for (bool recording : {false, true}) {
    const auto picture = tray_picture(recording);
    const auto& png = picture.png;
    ASSERT_GT(png.size(), 24u);
    EXPECT_TRUE(shell::looks_like_png(png));
    // Reads a big-endian number, as PNG stores them: the bytes 0, 0, 0, 44 give 44.
    const auto be32 = [&](std::size_t at) { return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    // Eight signature bytes, the chunk length and the chunk type come first, which puts the width
    // at 16 and the height at 20.
    EXPECT_EQ(be32(16), 44);
    EXPECT_EQ(be32(20), 44);
    // Byte 25 is the PNG colour type; 6 means red, green, blue and alpha, and the alpha gives the
    // template its transparent ground.
    EXPECT_EQ(png[25], 6) << "four channels";
    EXPECT_TRUE(picture.is_template);
    EXPECT_TRUE(picture.theme_name.ends_with("-symbolic")) << picture.theme_name;
    EXPECT_TRUE(picture.symbolic_name.ends_with("-symbolic")) << picture.symbolic_name;
    EXPECT_TRUE(picture.symbolic_svg.starts_with("<svg ")) << picture.symbolic_svg;
  }
  EXPECT_NE(tray_picture(false).theme_name, tray_picture(true).theme_name);
  EXPECT_NE(tray_picture(false).symbolic_name, tray_picture(true).symbolic_name);
  EXPECT_NE(tray_picture(false).symbolic_svg, tray_picture(true).symbolic_svg);
}

TEST_F(TrayTest, IconTooltipAndItemsFollowADictationAndAMeeting) {
  // Compared again after the dictation and after the meeting, so the meeting item must return to
  // its exact place.
  const std::vector<std::string> idle_ids = {"hotkey", "quota", "", "meeting", "notice", "meetings"};
  auto capture = fake_capture();
  {
    // The block ends the lock before refresh(), whose work on the main thread takes the same lock.
    auto state = core_->state.lock();
    state->dictation = RunningDictation{"/tmp/r/1", capture};
    state->phase = DictationPhase::recording;
  }
  refresh();
  // The meeting item at 3 has given way to three items at 3, 4 and 5, and `notice` moved from 4 to
  // 6.
  EXPECT_EQ(menu_ids(), (std::vector<std::string>{"hotkey", "quota", "", "rec_pause", "rec_finish", "rec_discard",
                                                  "notice", "meetings"}));
  EXPECT_EQ(rec_pause->text(), "Diktat pausieren");
  EXPECT_EQ(rec_finish->text(), "Diktat beenden");
  EXPECT_EQ(rec_discard->text(), "Diktat verwerfen …");
  EXPECT_EQ(shown().icon.symbolic_name, icon(true));
  EXPECT_TRUE(shown().icon.is_template);
  EXPECT_EQ(shown().tooltip, "Plappino nimmt auf");

  // Only the flag changes here: the items stay where they are, while the label, icon and tooltip
  // follow.
  capture->pause->store(true);
  refresh();
  EXPECT_EQ(rec_pause->text(), "Diktat fortsetzen");
  EXPECT_EQ(shown().icon.symbolic_name, icon(false));
  EXPECT_EQ(shown().tooltip, "Plappino");

  // The dictation object is still there; the phase alone ends its display. The temporary lock is
  // gone at the end of the statement.
  core_->state.lock()->phase = DictationPhase::finishing;  // counts as none already
  refresh();
  EXPECT_EQ(menu_ids(), idle_ids);

  auto meeting = fake_capture();
  {
    auto state = core_->state.lock();
    state->dictation.reset();
    state->phase = DictationPhase::idle;
    // The items still carry the dictation's words from before, so the labels must be rewritten
    // when they are inserted again.
    state->meeting = RunningMeeting{"/tmp/r/2", meeting, 1};
  }
  refresh();
  EXPECT_EQ(rec_pause->text(), "Meeting pausieren");
  EXPECT_EQ(rec_discard->text(), "Meeting verwerfen …");
  EXPECT_EQ(shown().tooltip, "Plappino nimmt auf");
  meeting->pause->store(true);
  refresh();
  EXPECT_EQ(rec_pause->text(), "Meeting fortsetzen");
  EXPECT_EQ(shown().icon.symbolic_name, icon(false));
  EXPECT_EQ(shown().tooltip, "Plappino");
  meeting->pause->store(false);
  refresh();
  EXPECT_EQ(shown().icon.symbolic_name, icon(true));

  core_->state.lock()->meeting.reset();
  refresh();
  EXPECT_EQ(menu_ids(), idle_ids);
  EXPECT_EQ(shown().tooltip, "Plappino");
}

TEST_F(TrayTest, WithoutTheMeetingItemTheRecordingItemsGoToPositionThree) {
  // The tray state still points to the removed item, but the menu finds no position for it, so the
  // fallback of 3 applies.
  ASSERT_TRUE(menu->remove(menu->find("meeting")));
  core_->state.lock()->meeting = RunningMeeting{"/tmp/r/2", fake_capture(), 1};
  refresh();
  EXPECT_EQ(menu->position_of("rec_pause"), 3u);
  EXPECT_EQ(menu->position_of("rec_discard"), 5u);
}

TEST_F(TrayTest, NothingChangesBeforeSetUpStoredTheItems) {
  // Puts the tray back to its state before set-up, in which a running meeting must leave menu and
  // tooltip alone.
  core_->tray.lock()->icon = TrayIcon::not_set;
  core_->state.lock()->meeting = RunningMeeting{"/tmp/r/2", fake_capture(), 1};
  refresh();
  EXPECT_EQ(menu->position_of("rec_pause"), std::nullopt);
  EXPECT_EQ(shown().tooltip, "Plappino");
}

TEST_F(TrayTest, ThePauseItemSendsWhatItShows) {
  auto capture = fake_capture();
  {
    auto state = core_->state.lock();
    state->dictation = RunningDictation{"/tmp/r/1", capture};
    state->phase = DictationPhase::recording;
  }
  refresh();
  on_main([&] { on_tray_menu(app, "rec_pause"); });
  EXPECT_TRUE(capture->pause->load());
  // The next choice goes by the pause last shown, which a refresh takes over from the capture's
  // flag.
  refresh();
  EXPECT_EQ(rec_pause->text(), "Diktat fortsetzen");
  on_main([&] { on_tray_menu(app, "rec_pause"); });
  EXPECT_FALSE(capture->pause->load()) << "the items showed a paused recording: resume";
  core_->state.lock()->dictation.reset();
}

TEST_F(TrayTest, MenuChoices) {
  // Discarding sends one event to the overlay window and leaves the recording as it is.
  on_main([&] { on_tray_menu(app, "rec_discard"); });
  EXPECT_EQ(events("overlay", "overlay-confirm"), (std::vector<std::string>{"null"}));
  EXPECT_FALSE(bar_window().visible) << "nothing changes until the person confirms on the bar";

  // These ids have no branch in on_tray_menu and fall through without effect.
  on_main([&] { on_tray_menu(app, "hotkey"); });
  on_main([&] { on_tray_menu(app, "quota"); });
  on_main([&] { on_tray_menu(app, "unbekannt"); });
  EXPECT_TRUE(events("overlay", "overlay").empty());
}

// Every item of the tray as set-up builds it does its work: none answers
// that it comes with a later version.
TEST_F(TrayTest, NoItemAnswersThatItComesLater) {
  const TrayState built = build_tray_menu("F5");
  std::vector<std::string> ids;
  // Separators have no id and are skipped; `quit` is held back for the end.
  for (const auto& item : built.menu->items())
    if (!item->id().empty() && item->id() != "quit") ids.push_back(item->id());
  // While the meeting the "meeting" item started runs; "rec_finish" ends it.
  for (const auto& item : {built.rec_pause, built.rec_finish, built.rec_discard}) ids.push_back(item->id());
  ids.push_back("quit");  // last: it ends the shell's loop

  // The order matters: `meeting` has to start the meeting before the recording items, appended
  // behind the menu's own, act on it.
  for (const auto& id : ids) {
    on_main([&] { on_tray_menu(app, id); });
    if (id == "meeting") {
      EXPECT_TRUE(meeting_running(app));
    }
  }
  EXPECT_FALSE(meeting_running(app));
  runtime.run_pending();  // the ended meeting's capture stops
  for (const auto& event : shell_.emitted()) {
    EXPECT_EQ(event.payload.find("in dieser Version noch nicht"), std::string::npos) << event.event << " " << event.payload;
  }
}

}  // namespace
}  // namespace plappino::app
