/*
 * Tests the shared state through a real Core on a test folder: its values right after
 * construction, the exclusive claim on a recording id, the race of two threads for one meeting,
 * and the number check before an original wording is dropped. Each test gets its own fixture, so
 * claims and state don't carry over from one to the next.
 */
#include "app/core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "store/test_folder.h"

namespace plappino::app {
namespace {

class CoreTest : public ::testing::Test {
 protected:
  store::TestFolder folder;
  ScopedFakeClock fake_clock;
  // Members are built in this order and destroyed in reverse, so the folder exists before the
  // store is opened in it and outlasts the Core.
  Core core{store::open_store(folder.path()), server::build_api_client("http://127.0.0.1:9"),
            store::default_settings()};
};

TEST_F(CoreTest, FreshCoreHasTheInitialValues) {
  {
    auto s = core.state.lock();
    EXPECT_EQ(s->account, nullptr);
    EXPECT_EQ(s->settings, store::default_settings());
    EXPECT_FALSE(s->dictation);
    EXPECT_FALSE(s->meeting);
    EXPECT_FALSE(s->original);
    EXPECT_FALSE(s->paste_target);
    EXPECT_EQ(s->field_kind, "other");
    EXPECT_EQ(s->context_probe, nullptr);
    EXPECT_EQ(s->dictation_counter, 0u);
    EXPECT_FALSE(s->registered_shortcut);
    EXPECT_FALSE(s->formulate);
    EXPECT_FALSE(s->shortcut_paused);
    EXPECT_FALSE(s->call_over);
    EXPECT_EQ(s->phase, DictationPhase::idle);
    EXPECT_EQ(s->shortcut_state, ShortcutState::up);
  }
  {
    auto t = core.tray.lock();
    EXPECT_EQ(t->icon, TrayIcon::not_set);
    EXPECT_EQ(t->shown_kind, RecordingKind::none);
    EXPECT_EQ(t->menu, nullptr);
    EXPECT_EQ(t->hotkey, nullptr);
  }
  EXPECT_FALSE(core.busy.is_claimed("a1"));
  EXPECT_EQ(core.store.name, "install");
  EXPECT_EQ(core.api.base, "http://127.0.0.1:9");
  ASSERT_NE(core.wake, nullptr);
  EXPECT_FALSE(core.wake->try_take());
}

TEST_F(CoreTest, ClaimingARecordingIsExclusiveUntilReleased) {
  EXPECT_TRUE(claim_recording(core, "a1"));
  EXPECT_FALSE(claim_recording(core, "a1"));
  EXPECT_TRUE(claim_recording(core, "b2"));
  release_recording(core, "a1");
  EXPECT_TRUE(claim_recording(core, "a1"));
  // Releasing an id that was not claimed must neither fail nor disturb the claims on a1 and b2.
  release_recording(core, "never-claimed");
  EXPECT_TRUE(core.busy.is_claimed("a1"));
  EXPECT_TRUE(core.busy.is_claimed("b2"));
  EXPECT_FALSE(core.busy.is_claimed("never-claimed"));
}

TEST_F(CoreTest, OfTwoThreadsEndingTheSameMeetingExactlyOneFindsIt) {
  for (int round = 0; round < 200; ++round) {
    // The temporary lock ends with this statement, so both threads can take it afterwards.
    core.state.lock()->meeting = RunningMeeting{folder / "m", nullptr, 42};
    std::atomic<int> found{0};
    // Both threads wait here until the other has arrived, which brings their take_meeting calls
    // close together. One round could still miss a bad overlap, hence the repetition.
    std::barrier start(2);
    auto end_meeting = [&] {
      start.arrive_and_wait();
      if (take_meeting(core)) ++found;
    };
    std::thread a(end_meeting), b(end_meeting);
    a.join();
    b.join();
    ASSERT_EQ(found.load(), 1) << "round " << round;
    ASSERT_FALSE(core.state.lock()->meeting);
  }
}

TEST_F(CoreTest, OriginalWordingIsForgottenOnlyForItsOwnDictation) {
  auto s = core.state.lock();
  s->original = OriginalWording{7, "so gesagt", std::nullopt};
  // The kept wording has number 7, so asking with 6 returns before the reset and the text stays.
  // The first call with 7 empties it; the second finds none and returns false.
  EXPECT_FALSE(forget_original(*s, 6));
  ASSERT_TRUE(s->original);
  EXPECT_EQ(s->original->text, "so gesagt");
  EXPECT_TRUE(forget_original(*s, 7));
  EXPECT_FALSE(s->original);
  EXPECT_FALSE(forget_original(*s, 7));
}

}  // namespace
}  // namespace plappino::app
