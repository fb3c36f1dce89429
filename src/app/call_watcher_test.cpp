/*
 * Tests the watcher at two levels. The `CallWatchStepTest` cases feed `call_watch_step` a list of
 * times and findings and look at the returned actions, with no timers or sound system. The
 * `CallWatcherTest` cases start the real timers on a test runtime, with a simulated sound machine,
 * and look at the shared state, the bar and the main thread.
 */
#include "app/call_watcher.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/bar.h"
#include "app/slots.h"
#include "platform/sound_machine.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;

const std::optional<std::string> kZoom = "Zoom";
const std::optional<std::string> kNone;

// Runs the checks of one situation at the given seconds; what each found.
struct Check {
  std::uint64_t at_s;
  std::optional<std::string> found;
};

// The memory belongs to the caller, so successive calls continue one history, even across
// situations. Result `i` belongs to check `i`, and seconds become the milliseconds the step
// expects.
std::vector<CallActions> run(CallMemory& memory, CallSituation situation, const std::vector<Check>& checks,
                             bool detect = true) {
  std::vector<CallActions> actions;
  for (const auto& check : checks)
    actions.push_back(call_watch_step(memory, situation, detect, check.found, check.at_s * 1000));
  return actions;
}

// The call starts at 3 s, so at 6 s it has lasted 3 s and at 9 s the required 6 s. After that
// `offered` holds the offer back.
TEST(CallWatchStepTest, TheOfferComesAtTheThirdSightingOnce) {
  CallMemory memory;
  const auto actions = run(memory, CallSituation::idle, {{3, kZoom}, {6, kZoom}, {9, kZoom}, {12, kZoom}, {15, kZoom}});
  EXPECT_FALSE(actions[0].offer);
  EXPECT_FALSE(actions[1].offer);
  EXPECT_TRUE(actions[2].offer);
  EXPECT_FALSE(actions[3].offer);
  EXPECT_FALSE(actions[4].offer);
  EXPECT_EQ(memory.call_app, "Zoom");
}

TEST(CallWatchStepTest, TheOfferIsWithdrawnAtTheThirdMissAndMadeAgainWhenTheCallComesBack) {
  CallMemory memory;
  (void)run(memory, CallSituation::idle, {{3, kZoom}, {6, kZoom}, {9, kZoom}});
  const auto actions = run(memory, CallSituation::idle, {{12, kNone}, {15, kNone}, {18, kNone}, {21, kNone}});
  EXPECT_FALSE(actions[0].withdraw);
  EXPECT_FALSE(actions[1].withdraw);
  EXPECT_TRUE(actions[2].withdraw) << "9 s after the last finding";
  EXPECT_FALSE(actions[3].withdraw);
  // The last finding was at 9 s, a gap of 15 s, so the start at 3 s still stands and the offer
  // comes at once.
  const auto back = run(memory, CallSituation::idle, {{24, kZoom}});
  EXPECT_TRUE(back[0].offer) << "the same call, within 90 s";
}

// The start stays at 3 s through the busy checks, so at 15 s the call has already lasted 12 s.
TEST(CallWatchStepTest, ACallFoundWhileBusyIsOfferedAtTheFirstIdleCheck) {
  CallMemory memory;
  const auto busy = run(memory, CallSituation::busy, {{3, kZoom}, {6, kZoom}, {9, kZoom}, {12, kZoom}});
  for (const auto& a : busy) EXPECT_FALSE(a.offer);
  EXPECT_TRUE(run(memory, CallSituation::idle, {{15, kZoom}})[0].offer);
}

TEST(CallWatchStepTest, DuringAMeetingTheCallOverFlagFollowsTheCall) {
  CallMemory memory;
  auto actions = run(memory, CallSituation::meeting, {{3, kZoom}, {6, kNone}, {21, kNone}, {23, kNone}, {26, kNone}});
  EXPECT_EQ(actions[1].call_over, std::nullopt);
  EXPECT_EQ(actions[2].call_over, std::nullopt) << "18 s";
  EXPECT_EQ(actions[3].call_over, true) << "20 s after the last finding";
  EXPECT_EQ(actions[4].call_over, std::nullopt) << "once";
  // The call's return clears the flag once; the second finding has nothing left to clear.
  actions = run(memory, CallSituation::meeting, {{29, kZoom}, {32, kZoom}});
  EXPECT_EQ(actions[0].call_over, false);
  EXPECT_EQ(actions[1].call_over, std::nullopt);
  for (const auto& a : actions) EXPECT_FALSE(a.offer);
}

TEST(CallWatchStepTest, ACallIsForgottenAfterNinetySeconds) {
  CallMemory memory;
  (void)run(memory, CallSituation::meeting, {{3, kZoom}});
  (void)run(memory, CallSituation::meeting, {{24, kNone}, {93, kNone}});
  EXPECT_EQ(memory.last_seen, std::nullopt);
  EXPECT_EQ(memory.call_start, std::nullopt);
  EXPECT_TRUE(memory.call_over_shown) << "the flag stays until the next meeting clears it";
  // A finding after that begins a new call: the offer waits 6 s again.
  const auto actions = run(memory, CallSituation::idle, {{96, kZoom}, {99, kZoom}, {102, kZoom}});
  EXPECT_FALSE(actions[1].offer);
  EXPECT_TRUE(actions[2].offer);
}

// The offer would be due at 9 s, so only the switch holds it back. The two earlier findings give
// the final comparison something to have been cleared.
TEST(CallWatchStepTest, WithDetectionOffNothingHappensAndTheMemoryIsCleared) {
  CallMemory memory;
  (void)run(memory, CallSituation::idle, {{3, kZoom}, {6, kZoom}});
  for (const auto& a : run(memory, CallSituation::idle, {{9, kZoom}, {12, kZoom}, {15, kZoom}}, false)) {
    EXPECT_FALSE(a.offer);
    EXPECT_FALSE(a.withdraw);
    EXPECT_EQ(a.call_over, std::nullopt);
  }
  EXPECT_EQ(memory, CallMemory{});
}

class CallWatcherTest : public AppTest {};

TEST_F(CallWatcherTest, AWithdrawnOfferIsHiddenOnlyWhileItIsStillOnTheBar) {
  platform::sound_machine::load_json(R"({"processes":[{"pid":501,"bundleId":"us.zoom.xos","runningInput":true}]})");
  start_call_watcher(app);
  for (int i = 0; i < 3; ++i) {
    // Each round advances one period and then runs the posted check, which sets the timer for the
    // next round.
    runtime.advance(3000ms);
    runtime.run_pending();
  }
  // The bar and the shown time are set by hand, so the withdrawal doesn't depend on what the offer
  // task did. Any non-zero time counts as shown.
  update_bar(app, meeting_offer_text(false));
  offer_shown_at().store(5);
  platform::sound_machine::reset();  // the call ends
  for (int i = 0; i < 3; ++i) {
    runtime.advance(3000ms);
    runtime.run_pending();
  }
  EXPECT_EQ(offer_shown_at().load(), 0u);
  EXPECT_FALSE(bar_window().visible);
}

TEST_F(CallWatcherTest, DuringAMeetingTheWatcherSetsTheCallOverFlag) {
  platform::sound_machine::load_json(R"({"processes":[{"pid":501,"bundleId":"us.zoom.xos","runningInput":true}]})");
  // The meeting must exist before the first check, because the flag needs a finding made during a
  // meeting.
  core_->state.lock()->meeting = RunningMeeting{store::recordings_dir() / "m", fake_capture(), 1};
  start_call_watcher(app);
  runtime.advance(3000ms);
  runtime.run_pending();
  platform::sound_machine::reset();
  // Seven misses reach 21 s after the finding; six would stop at 18 s, short of the 20 s limit.
  for (int i = 0; i < 7; ++i) {
    runtime.advance(3000ms);
    runtime.run_pending();
  }
  EXPECT_TRUE(core_->state.lock()->call_over);
  core_->state.lock()->meeting.reset();
}

TEST_F(CallWatcherTest, TheHangHookBlocksTheMainThreadAfterThreeSeconds) {
  start_failure_test_hook(app, "anders");
  // The 400 ms block outlasts the 100 ms wait below, which must time out, but ends well within the
  // 2000 ms one.
  start_failure_test_hook(app, "hang", 400ms);
  runtime.advance(2999ms);
  EXPECT_TRUE(shell_.run_on_main_wait([] {}, 200ms));
  runtime.advance(1ms);
  EXPECT_FALSE(shell_.run_on_main_wait([] {}, 100ms)) << "the main thread sleeps";
  EXPECT_TRUE(shell_.run_on_main_wait([] {}, 2000ms));
  EXPECT_EQ(runtime.active_timers(), 0u) << "one hook only";
}

}  // namespace
}  // namespace plappino::app
