// The simulated desktop as a whole: front application, pasteboard, key
// events and layout work together the way the dictation code relies on.
#include <gtest/gtest.h>

#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/keyboard_layout.h"
#include "platform/pasteboard.h"
#include "platform/screen_capture.h"
#include "platform/system_shortcuts.h"

namespace plappino::platform {
namespace {

// Process id of the simulated mail application. The tests below use 77 and 78 for other processes,
// so it has to differ from both.
constexpr std::int32_t kMail = 4242;

// Each test starts from freshly reset simulators with the mail application in front. The
// simulators are driven through free functions, not through objects of the fixture, so a switch
// set in one test would reach the next one without these resets.
class SimulatedDesktopTest : public ::testing::Test {
 protected:
  // The resets come first, because the application added afterwards has to survive them.
  void SetUp() override {
    pasteboard_sim::reset();
    front_app_sim::reset();
    key_events_sim::reset();
    keyboard_layout_sim::reset();
    accessibility_sim::reset();
    front_app_sim::add_application({kMail, std::string("com.apple.mail")});
    front_app_sim::set_frontmost(kMail);
  }
  // Some tests end with refused writes or failing key events still switched on. Running the set-up
  // again keeps that from reaching whatever runs next.
  void TearDown() override { SetUp(); }

  // One press is two posted events, key down and key up. A failed ASSERT here leaves only this
  // helper; the calling test goes on.
  static void command_key(std::uint16_t code) {
    ASSERT_TRUE(post_key_event(code, true, kCommandFlag));
    ASSERT_TRUE(post_key_event(code, false, kCommandFlag));
  }
};

// A copy is observed through the change count as well as the text, because the text alone could
// not show a needless second write.
TEST_F(SimulatedDesktopTest, CopyKeyPutsTheSelectionOnThePasteboard) {
  ASSERT_TRUE(set_pasteboard_text("vorher"));
  // Taken after the first write, so that only the copy can account for the difference of one. The
  // key-up event must not copy again.
  const auto before = pasteboard_change_count();
  front_app_sim::set_selection(kMail, "markiert");
  command_key(8);  // "c" on a US layout
  EXPECT_EQ(pasteboard_change_count(), before + 1);
  EXPECT_EQ(pasteboard_text().value(), std::optional<std::string>("markiert"));

  front_app_sim::set_selection(kMail, std::nullopt);
  command_key(8);
  EXPECT_EQ(pasteboard_change_count(), before + 1) << "nothing selected: the pasteboard stays";
}

// Key codes name positions on the keyboard, and the layout decides which letter a position gives.
// The same code 6 is therefore an undo before the layout changes and none after it.
TEST_F(SimulatedDesktopTest, PasteAndUndoFollowTheLayout) {
  ASSERT_TRUE(set_pasteboard_text("Hallo"));
  command_key(9);   // "v"
  command_key(6);   // "z" on a US layout
  keyboard_layout_sim::use_layout(keyboard_layout_sim::german_layout());
  command_key(6);   // "y" on a German layout: no undo
  command_key(16);  // "z" on a German layout
  EXPECT_EQ(front_app_sim::pastes(kMail), (std::vector<std::optional<std::string>>{"Hallo"}));
  // One undo comes from code 6 on the US layout, one from code 16 on the German layout.
  EXPECT_EQ(front_app_sim::undos(kMail), 2);
  // Four presses of two events each; the press that undid nothing is recorded too.
  EXPECT_EQ(key_events_sim::posted().size(), 8u);
}

// Starts from contents that are not text, since keeping only the text would lose them.
TEST_F(SimulatedDesktopTest, ASnapshotBringsBackTheWholeContents) {
  pasteboard_sim::put_other_from_elsewhere("bild.png");
  const auto snapshot = pasteboard_snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(set_pasteboard_text("kopiert"));
  EXPECT_EQ(pasteboard_sim::other_content(), std::nullopt);
  // Read after the overwrite, so the expected step of one belongs to the restore alone.
  const auto before = pasteboard_change_count();
  ASSERT_TRUE(restore_pasteboard(*snapshot));
  EXPECT_EQ(pasteboard_sim::other_content(), "bild.png");
  EXPECT_EQ(pasteboard_text().value(), std::nullopt);
  EXPECT_EQ(pasteboard_change_count(), before + 1);

  // The same snapshot is restored a second time, so the refusal is the only reason left for
  // failing.
  pasteboard_sim::refuse_writes(true);
  EXPECT_FALSE(restore_pasteboard(*snapshot));
  pasteboard_sim::refuse_writes(false);
  pasteboard_sim::set_unreachable(true);
  EXPECT_FALSE(pasteboard_snapshot());
}

TEST_F(SimulatedDesktopTest, FailuresTheCallersMustHandle) {
  pasteboard_sim::set_unreachable(true);
  EXPECT_FALSE(pasteboard_text());
  EXPECT_FALSE(set_pasteboard_text("x"));
  pasteboard_sim::set_unreachable(false);
  // Refused writes and an unreachable pasteboard are separate faults: here reading still works.
  pasteboard_sim::refuse_writes(true);
  EXPECT_FALSE(clear_pasteboard());
  EXPECT_TRUE(pasteboard_text());

  key_events_sim::fail_events(true);
  EXPECT_FALSE(post_key_event(9, true, kCommandFlag));

  keyboard_layout_sim::remove_layout_data();
  EXPECT_FALSE(keyboard_layout_available());
  EXPECT_FALSE(translate_key(0));

  // 77 exists but turns activation down, and it has no bundle id; 78 was not added at all.
  front_app_sim::add_application({77, std::nullopt}, /*accepts_activation=*/false);
  EXPECT_FALSE(activate_application(77));
  EXPECT_FALSE(activate_application(78)) << "no such application";
  EXPECT_TRUE(activate_application(kMail));
  // Attempts are recorded in order, the two failed ones included.
  EXPECT_EQ(front_app_sim::activations(), (std::vector<std::int32_t>{77, 78, kMail}));

  front_app_sim::set_frontmost(own_pid());
  ASSERT_TRUE(frontmost_application());
  EXPECT_EQ(frontmost_application()->bundle_id, std::optional<std::string>("one.lindenhaus.voxhafen.desktop"));
  front_app_sim::set_frontmost(std::nullopt);
  EXPECT_FALSE(frontmost_application());
}

// Walks through the reasons for having no title one at a time, each time with the other conditions
// met.
TEST_F(SimulatedDesktopTest, FocusedWindowTitleNeedsTheTrustAndAnAnswer) {
  accessibility_sim::set_focused_window(kMail, accessibility_sim::FocusedWindow{"Posteingang"});
  EXPECT_FALSE(ax_focused_window_title(kMail)) << "not trusted";
  accessibility_sim::prompt_grants(true);
  EXPECT_TRUE(ax_trust_with_prompt());
  EXPECT_TRUE(ax_trust_with_prompt());
  EXPECT_EQ(accessibility_sim::prompts_shown(), 1) << "no prompt once trusted";
  EXPECT_EQ(ax_focused_window_title(kMail), std::optional<std::string>("Posteingang"));
  accessibility_sim::set_unresponsive(kMail, true);
  EXPECT_FALSE(ax_focused_window_title(kMail));
  accessibility_sim::set_unresponsive(kMail, false);
  // A focused window without a readable title differs from no focused window, but the caller gets
  // an empty result for both.
  accessibility_sim::set_focused_window(kMail, accessibility_sim::FocusedWindow{std::nullopt});
  EXPECT_FALSE(ax_focused_window_title(kMail)) << "a title that is not a text";
  accessibility_sim::set_focused_window(kMail, std::nullopt);
  EXPECT_FALSE(ax_focused_window_title(kMail));
}

// Runs without the fixture and therefore resets its simulator itself, before and after.
TEST(SystemShortcutsTest, UsualShortcutsAndProbeStatus) {
  system_shortcuts_sim::reset();
  const auto list = system_symbolic_hot_keys();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().code, 49);
  EXPECT_EQ(probe_exclusive_hot_key(49, kHotKeyOption), 0);
  // The status belongs to this pair of key and modifier; before it was set, the probe answered 0.
  system_shortcuts_sim::set_probe_status(49, kHotKeyOption, kHotKeyExistsStatus);
  EXPECT_EQ(probe_exclusive_hot_key(49, kHotKeyOption), kHotKeyExistsStatus);
  system_shortcuts_sim::set_symbolic_hot_keys(std::nullopt);
  EXPECT_FALSE(system_symbolic_hot_keys());
  system_shortcuts_sim::reset();
}

TEST(ScreenCaptureTest, ARequestGrantsOnlyWhenTheSystemDoes) {
  screen_capture_sim::reset();
  screen_capture_sim::set_allowed(false);
  EXPECT_FALSE(screen_capture_request());
  screen_capture_sim::request_grants(true);
  EXPECT_TRUE(screen_capture_request());
  EXPECT_TRUE(screen_capture_preflight());
  // Counts the refused request as well as the granted one, but not the preflight.
  EXPECT_EQ(screen_capture_sim::requests(), 2);
  screen_capture_sim::reset();
}

}  // namespace
}  // namespace plappino::platform
