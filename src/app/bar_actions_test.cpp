/*
 * Drives `bar_action` against a headless shell and checks the state, the capture flags and the
 * `overlay` events the bar's page would get. Time and posted work move on only when a test calls
 * `runtime.advance` or `runtime.run_pending`. One fixture runs actions on the main thread without
 * competition; the other makes window calls from other threads wait for it, to test the order of
 * locks and of drawing.
 */
#include "app/bar_actions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/app_test_support.h"
#include "app/bar.h"
#include "app/dictation.h"
#include "app/meeting_control.h"
#include "app/shortcut.h"
#include "app/slots.h"
#include "app/status_loop.h"
#include "audio/ducking.h"
#include "platform/open_command.h"
#include "platform/screen_capture.h"
#include "platform/sound_machine.h"
#include "recordings/recordings_store.h"
#include "tests/support/eventually.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;

class BarActionTest : public AppTest {
 protected:
  BarActionTest() { platform::sound_machine::reset(); }
  // The offer's number and the output volume are reached without the app, so they would carry over
  // into the next test. The dictation is discarded and its pending work run before the volume is
  // restored, so that no late work lowers it again.
  ~BarActionTest() override {
    discard_dictation(app);
    runtime.run_pending();
    audio::restore_output_volume();
    offer_shown_at().store(0);
  }
  void act(std::string_view action, std::optional<std::string> id = std::nullopt) {
    on_main([&] { bar_action(app, action, id); });
  }
  // Needs a dictation in the state: the optional is dereferenced unchecked.
  std::string current_id() { return core_->state.lock()->dictation->folder.filename().string(); }
};

TEST_F(BarActionTest, DiscardNeedsTheIdOfTheRunningRecording) {
  start_dictation(app);
  act("discard");
  // Neither a missing id nor that of another recording may end this one.
  act("discard", "1600000000000-00000000");
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::recording);
  // Read before the discard, which takes the dictation out of the state.
  const auto folder = core_->state.lock()->dictation->folder;
  act("discard", current_id());
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::idle);
  EXPECT_TRUE(recordings::is_discarded(folder));
}

TEST_F(BarActionTest, PauseAndResumeLiftAndRestoreEscapeAndTheLoweredSound) {
  start_dictation(app);
  runtime.advance(300ms);
  runtime.run_pending();
  // Without a lowered sound here, the check after the pause would pass without proving anything.
  ASSERT_TRUE(audio::volume_ducker().is_ducked());
  act("pause");
  EXPECT_FALSE(shell_.is_shortcut_registered(kEscapeShortcut));
  EXPECT_FALSE(audio::volume_ducker().is_ducked());
  const auto payloads = events("overlay", "overlay");
  EXPECT_NE(payloads.back().find(R"("label":"Pausiert")"), std::string::npos) << payloads.back();
  act("resume");
  EXPECT_TRUE(shell_.is_shortcut_registered(kEscapeShortcut));
  EXPECT_TRUE(audio::volume_ducker().is_ducked());

  // Changed in the middle of the recording: the resume has to go by the setting as it is now, not
  // as it was when the dictation started.
  core_->state.lock()->settings.duck_music = false;
  act("pause");
  act("resume");
  EXPECT_FALSE(audio::volume_ducker().is_ducked());
}

TEST_F(BarActionTest, FinishActsOnceAndNotWhileTheDictationIsWritten) {
  start_dictation(app);
  act("finish");
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::finishing);
  // Each state sent to the bar adds an event, so an equal count afterwards shows that neither
  // click drew anything.
  const auto shown = events("overlay", "overlay").size();
  act("finish");
  act("pause");
  EXPECT_EQ(events("overlay", "overlay").size(), shown);
  runtime.run_pending();
}

// Window calls from other threads wait for the main thread, as on a desktop,
// at most as long as the hang watchdog lets the main thread be silent.
class BarOnADesktopTest : public AppTest {
 protected:
  BarOnADesktopTest() : AppTest(shell::HeadlessOptions{.window_calls_wait_for_main = 8s}) {
    platform::sound_machine::reset();
  }
  ~BarOnADesktopTest() override {
    discard_dictation(app);
    runtime.run_pending();
    audio::restore_output_volume();
  }
};

TEST_F(BarOnADesktopTest, APauseClickAnswersWhileAStatusUpdateWaitsForTheMainThread) {
  start_dictation(app);
  // Empties the main thread's queue, so that a thread counted as waiting below can only be the
  // status update.
  settle_main();
  // The main thread is busy while another thread refreshes the bar ...
  std::promise<void> release;
  // Holds the main thread until `release` is set. `share` makes the future copyable, and the
  // lambda with it.
  shell_.run_on_main([busy = release.get_future().share()] { busy.wait(); });
  std::thread status_update([this] { listening_text(app); });
  // The click must be queued only once the other thread really waits; otherwise the two might
  // never meet.
  ASSERT_TRUE(test_support::eventually([&] { return shell_.threads_waiting_for_main() > 0; }, 60s));
  // ... and the person clicks pause meanwhile.
  std::atomic<bool> clicked{false};
  // Runs after the busy task and needs the state lock. If the status update held that lock while
  // waiting for the main thread, both would stand still until the wait of 8 seconds ran out, which
  // `main_waits_missed` counts.
  shell_.run_on_main([&] {
    bar_action(app, "pause", std::nullopt);
    clicked = true;
  });
  release.set_value();

  EXPECT_TRUE(test_support::eventually([&] { return clicked.load(); }, 60s));
  status_update.join();
  EXPECT_EQ(shell_.main_waits_missed(), 0) << "the main thread did not answer in time";
  // The update began before the click, yet must not draw a label read before the pause over the
  // new one.
  EXPECT_NE(last_overlay().find(R"("label":"Pausiert")"), std::string::npos) << last_overlay();
}

TEST_F(BarActionTest, PausingAMeetingRefreshesTheMeetingBar) {
  auto capture = fake_capture();
  // Put straight into the state, without `start_meeting`, so the test keeps the capture and can
  // read its pause flag.
  core_->state.lock()->meeting = RunningMeeting{store::recordings_dir() / "1700000000000-0000cafe", capture, 1};
  act("pause");
  EXPECT_TRUE(capture->pause->load());
  const auto payloads = events("overlay", "overlay");
  ASSERT_FALSE(payloads.empty());
  EXPECT_NE(payloads.back().find(R"("kind":"meeting","label":"Pausiert")"), std::string::npos);
  act("resume");
  EXPECT_FALSE(capture->pause->load());
  // The fixture's destructor discards only a dictation, so the meeting is taken out by hand.
  core_->state.lock()->meeting.reset();
}

TEST_F(BarActionTest, ADiscardedMeetingIsMarkedAndItsCaptureStopped) {
  const auto folder = store::recordings_dir() / "1700000000000-0000cafe";
  std::filesystem::create_directories(folder);
  core_->state.lock()->meeting = RunningMeeting{folder, fake_capture(), 1};
  // Differs from the running meeting's id only in its last four characters; the whole id has to
  // match.
  act("discard", "1700000000000-0000beef");
  EXPECT_TRUE(core_->state.lock()->meeting);
  act("discard", "1700000000000-0000cafe");
  EXPECT_FALSE(core_->state.lock()->meeting);
  EXPECT_TRUE(recordings::is_discarded(folder));
  EXPECT_NE(events("overlay", "overlay").back().find("Meeting verworfen"), std::string::npos);
  runtime.run_pending();
}

TEST_F(BarActionTest, AnOfferIsTakenOnce) {
  update_bar(app, meeting_offer_text(false));
  // Any number but 0 stands for an open offer. `update_bar` alone doesn't set it, so the test
  // does, after the bar is shown.
  offer_shown_at().store(9);
  act("offer-no");
  EXPECT_FALSE(bar_window().visible);
  EXPECT_EQ(offer_shown_at().load(), 0u);

  update_bar(app, meeting_offer_text(false));
  offer_shown_at().store(10);
  act("offer-start");
  // Counted after the start has drawn its own states, so only the three late clicks could raise
  // it.
  const auto shown = events("overlay", "overlay").size();
  EXPECT_EQ(offer_shown_at().load(), 0u);
  act("offer-start");
  act("offer-no");
  act("offer-notice");
  EXPECT_EQ(events("overlay", "overlay").size(), shown) << "the second click finds no offer";
  stop_meeting(app, std::nullopt);
  runtime.run_pending();  // the meeting's capture stops before the test ends
}

TEST_F(BarActionTest, AllowAsksForThePermissionAndOpensThePane) {
  // The opener's calls are recorded for the comparison below; the switch is reset at the end, as
  // it isn't part of the fixture.
  platform::open_sim::record_only(true);
  platform::screen_capture_sim::reset();
  act("allow");
  EXPECT_EQ(platform::screen_capture_sim::requests(), 1);
  runtime.run_pending();  // the opener runs on the blocking side
  EXPECT_EQ(platform::open_sim::calls(), (std::vector<std::vector<std::string>>{{std::string(kScreenCapturePane)}}));
  act("unbekannt");
  platform::open_sim::record_only(false);
}

}  // namespace
}  // namespace plappino::app
