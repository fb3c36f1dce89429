/*
 * Tests the exchange of pasted text for the kept wording against simulated applications, keys,
 * clipboard and permission. The fixture puts this program in front and names a target that
 * received the dictation; a test then offers a wording, uses it, and counts the undos and pastes
 * that reached each application. The exchange runs on a detached thread, so tests that go through
 * use_original have to wait before they look.
 */
#include "app/use_original.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "tests/support/eventually.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

constexpr std::int32_t kTarget = 4242;
constexpr std::int32_t kOther = 5150;

// The simulations are shared by the whole process, so each test starts by resetting them.
class UseOriginalTest : public AppTest {
 protected:
  UseOriginalTest() {
    platform::front_app_sim::reset();
    platform::accessibility_sim::reset();
    platform::pasteboard_sim::reset();
    platform::key_events_sim::reset();
    platform::accessibility_sim::set_trusted(true);
    platform::front_app_sim::add_application({kTarget, "com.apple.mail"});
    platform::front_app_sim::add_application({kOther, "com.example.other"});
    platform::front_app_sim::set_frontmost(platform::own_pid());
    auto s = core_->state.lock();
    s->paste_target = kTarget;
    // Offers in these tests carry number 3, which passes because it is not below the counter.
    s->dictation_counter = 3;
  }
  // Waits for the exchange thread: it is done once the clipboard came back.
  void let_exchange_run() { std::this_thread::sleep_for(1200ms); }
};

TEST(UseOriginalShortcutTest, ShiftIsAddedOrControlWhenShiftIsThere) {
  const auto derived = [](std::string_view text) {
    return shell::shortcut_text(use_original_shortcut(*shell::parse_shortcut(text)));
  };
  EXPECT_EQ(derived("Alt+Space"), "Alt+Shift+Space");
  EXPECT_EQ(derived("Shift+Alt+KeyD"), "Control+Alt+Shift+KeyD");
  EXPECT_EQ(derived("Shift+KeyD"), "Control+Shift+KeyD");
  // Shows the spelling too: Meta is written as Super, and the modifiers come out in a fixed order
  // whatever order they were typed in.
  EXPECT_EQ(derived("Meta+KeyY"), "Shift+Super+KeyY");
}

TEST_F(UseOriginalTest, TheSwapUndoesAndPastesTheSpokenWordsIntoTheTargetOnce) {
  offer_original(app, 3, "wie gesagt");
  use_original(app);
  // The wording is gone as soon as use_original returns, whether or not the thread has run yet.
  EXPECT_FALSE(core_->state.lock()->original);
  ASSERT_TRUE(eventually([] { return !platform::front_app_sim::pastes(kTarget).empty(); }, 3s));
  EXPECT_EQ(platform::front_app_sim::undos(kTarget), 1);
  EXPECT_EQ(platform::front_app_sim::pastes(kTarget), (std::vector<std::optional<std::string>>{"wie gesagt"}));
  EXPECT_EQ(platform::front_app_sim::activations(), std::vector<std::int32_t>{kTarget});

  use_original(app);  // the second press finds no wording
  // That nothing more happens cannot be polled for, so the test waits a fixed time and then counts
  // again.
  let_exchange_run();
  EXPECT_EQ(platform::front_app_sim::undos(kTarget), 1);
  EXPECT_EQ(platform::front_app_sim::pastes(kTarget).size(), 1u);
}

TEST_F(UseOriginalTest, AnotherApplicationInFrontOrNoPermissionChangeNothing) {
  // The application in front is not the target, so the exchange must end before any key is sent.
  platform::front_app_sim::set_frontmost(kOther);
  offer_original(app, 3, "wie gesagt");
  use_original(app);
  let_exchange_run();
  EXPECT_EQ(platform::front_app_sim::undos(kOther), 0);
  EXPECT_TRUE(platform::front_app_sim::pastes(kOther).empty());
  EXPECT_TRUE(platform::front_app_sim::pastes(kTarget).empty());

  // With this program in front again the target can be activated, which leaves the missing
  // permission as the reason to stop.
  platform::front_app_sim::set_frontmost(platform::own_pid());
  platform::accessibility_sim::set_trusted(false);
  offer_original(app, 3, "wie gesagt");
  use_original(app);
  EXPECT_FALSE(core_->state.lock()->original) << "used once, even without the permission";
  let_exchange_run();
  EXPECT_EQ(platform::front_app_sim::undos(kTarget), 0);
  EXPECT_TRUE(platform::front_app_sim::pastes(kTarget).empty());
  EXPECT_TRUE(platform::key_events_sim::posted().empty());
}

TEST_F(UseOriginalTest, NoUndoKeyGoesIntoATerminal) {
  // Ctrl+Z would stop the command the terminal runs.
  constexpr std::int32_t kTerminal = 5353;
  platform::front_app_sim::add_application({kTerminal, "Gnome-terminal"});
  platform::front_app_sim::set_frontmost(kTerminal);
  // Called directly, so it has finished on return and needs no wait. The target is already in
  // front and the permission is given, so the terminal check is what stops it.
  paste_original(app, "wie gesagt", kTerminal);
  EXPECT_EQ(platform::front_app_sim::undos(kTerminal), 0);
  EXPECT_TRUE(platform::front_app_sim::pastes(kTerminal).empty());
  EXPECT_TRUE(platform::key_events_sim::posted().empty());
}

TEST_F(UseOriginalTest, TheShortcutRegisteredForTheWordingIsTheOneRemoved) {
  const auto alt_space = *shell::parse_shortcut("Alt+Space");
  ASSERT_TRUE(shell_.register_shortcut(alt_space));
  core_->state.lock()->registered_shortcut = alt_space;
  // Alt+Space has no Shift, so the wording's shortcut becomes Alt+Shift+Space.
  offer_original(app, 3, "eins");
  const auto kept = *shell::parse_shortcut("Alt+Shift+Space");
  EXPECT_TRUE(shell_.is_shortcut_registered(kept));

  // A newer offer while the dictation shortcut changed: the old one goes.
  core_->state.lock()->registered_shortcut = shell::parse_shortcut("Control+KeyD");
  // The same number is accepted again. Control+KeyD now gives Control+Shift+KeyD, which differs
  // from the earlier shortcut, so that one is unregistered.
  offer_original(app, 3, "zwei");
  EXPECT_FALSE(shell_.is_shortcut_registered(kept));
  const auto next = *shell::parse_shortcut("Control+Shift+KeyD");
  EXPECT_TRUE(shell_.is_shortcut_registered(next));

  drop_original(app, 2);
  EXPECT_TRUE(core_->state.lock()->original) << "another number leaves it";
  drop_original(app, 3);
  EXPECT_FALSE(core_->state.lock()->original);
  EXPECT_FALSE(shell_.is_shortcut_registered(next));
}

TEST_F(UseOriginalTest, WithoutADictationShortcutTheWordingIsKeptWithoutOne) {
  // No dictation shortcut is registered here, so there is nothing to derive one from, and
  // offer_original returns after storing the wording.
  offer_original(app, 3, "so");
  const auto original = core_->state.lock()->original;
  ASSERT_TRUE(original);
  EXPECT_EQ(original->shortcut, std::nullopt);
  EXPECT_TRUE(shell_.registered_shortcuts().empty());
}

}  // namespace
}  // namespace plappino::app
