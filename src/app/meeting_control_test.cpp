/*
 * Drives meetings through start, stop, discard and failure on a test runtime whose time moves only
 * when a test advances it. Some tests go through toggle_meeting or start_meeting; the others place
 * a meeting with a fake capture straight into the state and let the real monitor follow it. Posted
 * work such as finalising runs at run_pending or advance, so files written by it are checked after
 * those calls. Tones are the exception and are waited for.
 */
#include "app/meeting_control.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/app_test_support.h"
#include "app/bar_actions.h"
#include "app/dictation.h"
#include "app/meeting_tasks.h"
#include "app/notices.h"
#include "recordings/meeting_status.h"
#include "recordings/meta.h"
#include "recordings/recordings_store.h"
#include "tests/support/eventually.h"

namespace plappino::app {
namespace {

class MeetingControlTest : public AppTest {
 protected:
  std::vector<std::filesystem::path> folders() const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(store::recordings_dir())) out.push_back(entry.path());
    return out;
  }
  // A meeting with a capture the test controls, followed by its monitor.
  std::shared_ptr<audio::CaptureHandle> fake_meeting(std::uint64_t started_at) {
    // The folder's name doubles as the id for claim_recording, which the discard test relies on.
    const auto folder = store::recordings_dir() / ("1700000000000-0000cafe");
    std::filesystem::create_directories(folder);
    auto capture = fake_capture();
    // Entered without start_meeting, so the folder has no meta.json and no start tone or notice
    // comes first. The monitor must get the same started_at, or it would end at its first tick.
    core_->state.lock()->meeting = RunningMeeting{folder, capture, started_at};
    monitor_meeting(app, started_at);
    return capture;
  }
  // Taking the wake also clears it, so an answer covers only the time since the last call.
  bool woken() { return core_->wake->try_take(); }
  // Tones play on threads of their own, in any order.
  bool played(std::span<const audio::ToneNote> tone) {
    return test_support::eventually([&] {
      for (const auto& notes : tones())
        if (same_notes(notes, tone)) return true;
      return false;
    });
  }
};

// The whole way with no fakes placed by the test: the settings reach meta.json, and the stop
// leaves an end marker for the worker.
TEST_F(MeetingControlTest, StartsRecordsAndStopsAMeeting) {
  core_->state.lock()->settings.language = "de-CH";
  core_->state.lock()->settings.meeting_template = "kurz";
  ASSERT_EQ(toggle_meeting(app), true);
  ASSERT_EQ(folders().size(), 1u);
  const auto folder = folders().front();
  const auto meta = recordings::read_meta(folder);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->kind, recordings::RecordingKind::meeting);
  EXPECT_EQ(meta->state, recordings::RecordingState::recording);
  // Cut from "de-CH" at the hyphen.
  EXPECT_EQ(meta->language, "de");
  EXPECT_TRUE(meta->smooth);
  EXPECT_EQ(meta->template_, "kurz");
  EXPECT_TRUE(meeting_running(app));
  EXPECT_NE(last_overlay().find(R"("kind":"meeting")"), std::string::npos);

  ASSERT_EQ(toggle_meeting(app), false);
  EXPECT_FALSE(meeting_running(app));
  EXPECT_NE(last_overlay().find("Meeting gespeichert. Das Protokoll kommt gleich."), std::string::npos);
  // The end marker is written by a posted task, so it is read only after this.
  runtime.run_pending();
  const std::string ended = store::read_file(folder / kEndedMarker);
  // The marker holds the stop time in milliseconds, 13 digits as in 1700000000000, with no line
  // break or other text.
  EXPECT_EQ(ended.size(), 13u) << ended;
  EXPECT_EQ(ended.find_first_not_of("0123456789"), std::string::npos) << ended;
  EXPECT_TRUE(woken());
  // The stop does not rewrite the record saved at the start; the status is worked out from the
  // folder together with it.
  EXPECT_EQ(recordings::meeting_status(folder, *recordings::read_meta(folder)).status, "working");
  EXPECT_TRUE(played(audio::start_tone));
  EXPECT_TRUE(played(audio::stop_tone));
}

// The phase is checked before a folder is made, so the refusal leaves nothing on the disk.
TEST_F(MeetingControlTest, NoMeetingWhileADictationIsBeingWritten) {
  core_->state.lock()->phase = DictationPhase::finishing;
  EXPECT_EQ(toggle_meeting(app), fail("Erst das laufende Diktat beenden."));
  EXPECT_TRUE(folders().empty());
  core_->state.lock()->phase = DictationPhase::idle;
}

// Races start_meeting on its own thread against a dictation started as a job. Which one wins
// depends on timing, hence several rounds and a check that accepts either winner.
TEST_F(MeetingControlTest, DictationAndMeetingStartedAtOnceRecordOnlyOne) {
  for (int round = 0; round < 3; ++round) {
    std::promise<Result<void>> meeting_started;
    std::thread meeting([&] { meeting_started.set_value(start_meeting(app)); });
    post_job([this] { start_dictation(app); });
    drain_jobs();
    meeting.join();
    const auto meeting_answer = meeting_started.get_future().get();
    bool dictation_runs = false;
    {
      auto state = core_->state.lock();
      dictation_runs = state->phase == DictationPhase::recording;
      // Fails when both run and also when neither does. Both values are read under one lock, so
      // they belong to the same moment.
      EXPECT_NE(dictation_runs, state->meeting.has_value()) << "round " << round;
    }
    // A meeting that lost must name the dictation as the reason, whether the first or the second
    // phase check refused it.
    if (!meeting_answer) {
      EXPECT_EQ(meeting_answer.error(), "Erst das laufende Diktat beenden.");
    }
    if (dictation_runs)
      discard_dictation(app);
    else
      stop_meeting(app, std::nullopt);
    // Clears the tasks and jobs left by the winner's end, so the next round does not start among
    // them.
    runtime.run_pending();
    drain_jobs();
    runtime.run_pending();
  }
}

// The error is set between two ticks: the first finds the capture well, the second reads the error
// and calls stop_meeting with it.
TEST_F(MeetingControlTest, ACaptureFailingMidMeetingStopsIt) {
  const auto capture = fake_meeting(5);
  runtime.advance(std::chrono::milliseconds(1000));
  EXPECT_TRUE(meeting_running(app));
  capture->status->status.error = "Die Platte ist voll.";
  runtime.advance(std::chrono::milliseconds(1000));
  EXPECT_FALSE(meeting_running(app));
  const auto folder = store::recordings_dir() / "1700000000000-0000cafe";
  // The capture's text goes unchanged into the marker file, and the same text is the notice's
  // label.
  EXPECT_EQ(store::read_file(folder / recordings::kStoppedMarker), "Die Platte ist voll.");
  EXPECT_NE(last_overlay().find(R"("kind":"error","label":"Die Platte ist voll.")"), std::string::npos);
  EXPECT_TRUE(played(audio::error_tone));
  EXPECT_TRUE(shell_.headless_window("main")->state().visible);
  EXPECT_EQ(events("main", "tab").back(), R"("meetings")");
  // A meeting ended by an error is finalised like any other, so it gets its end marker too.
  runtime.run_pending();
  EXPECT_TRUE(std::filesystem::exists(folder / kEndedMarker));
}

// The tick count starts at 1 and is raised after the wake check, so the wakes fall on ticks 5 and
// 10 and not on the first.
TEST_F(MeetingControlTest, MonitorWakesTheWorkerEveryFifthTickAndEndsWithItsMeeting) {
  // The 5 is the start time the monitor looks for; the wake taken next clears one left from
  // before.
  fake_meeting(5);
  (void)woken();
  std::vector<int> woken_at;
  for (int tick = 1; tick <= 10; ++tick) {
    runtime.advance(std::chrono::milliseconds(1000));
    if (woken()) woken_at.push_back(tick);
  }
  EXPECT_EQ(woken_at, (std::vector<int>{5, 10}));

  // Another meeting took the slot: the old monitor ends without stopping it.
  core_->state.lock()->meeting->started_at_ms = 6;
  // The state now says 6 while the monitor looks for 5. It returns without scheduling another
  // tick, which leaves no timer, and does not touch the meeting.
  runtime.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(runtime.active_timers(), 0u) << "the bar follows no pointer: nothing else runs";
  EXPECT_TRUE(meeting_running(app));
  core_->state.lock()->meeting.reset();
}

TEST_F(MeetingControlTest, MonitorLeavesTheBarToADictationBeingWritten) {
  fake_meeting(5);
  runtime.advance(std::chrono::milliseconds(1000));
  // The first tick draws because the monitor has remembered no bar yet; this count is the base for
  // the check below.
  const auto shown = events("overlay", "overlay").size();
  EXPECT_GT(shown, 0u);
  // Gives the monitor a change to draw, so an unchanged event count proves that the phase held it
  // back.
  core_->state.lock()->meeting->capture->pause->store(true);
  core_->state.lock()->phase = DictationPhase::finishing;
  runtime.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(events("overlay", "overlay").size(), shown);
  // The held-back tick did not remember the paused bar as shown, so the next free tick still sees
  // a difference and draws it.
  core_->state.lock()->phase = DictationPhase::idle;
  runtime.advance(std::chrono::milliseconds(1000));
  EXPECT_NE(last_overlay().find(R"("label":"Pausiert")"), std::string::npos);
  core_->state.lock()->meeting.reset();
  // One more tick lets the monitor find its meeting gone and end.
  runtime.advance(std::chrono::milliseconds(1000));
}

// A notice keeps the meeting bar for its time (the clock's start moves a
// little at every tick), then the bar shows what changed meanwhile.
TEST_F(MeetingControlTest, MonitorLeavesTheBarToANoticeForItsTime) {
  fake_meeting(5);
  runtime.advance(std::chrono::milliseconds(1000));
  show_notice(app, "info", kMeetingBlocksDictationText, 0);
  core_->state.lock()->meeting->capture->pause->store(true);
  // The notice came at about 1000 ms. The ticks near 2000 and 3000 ms meet the pause but must
  // leave the notice up; by about 4500 ms the bar shows the pause.
  runtime.advance(std::chrono::milliseconds(2500));
  EXPECT_NE(last_overlay().find(R"("label":"Während des Meetings geht kein Diktat")"), std::string::npos);
  runtime.advance(std::chrono::milliseconds(1000));
  EXPECT_NE(last_overlay().find(R"("label":"Pausiert")"), std::string::npos);
  core_->state.lock()->meeting.reset();
}

TEST_F(MeetingControlTest, ADiscardedFolderGoesOnceTheClaimIsFree) {
  fake_meeting(5);
  const auto folder = store::recordings_dir() / "1700000000000-0000cafe";
  // Stands in for the worker being busy with the folder, so the discard's own claim fails and is
  // tried again.
  ASSERT_TRUE(claim_recording(*core_, "1700000000000-0000cafe"));
  discard_meeting(app);
  EXPECT_FALSE(meeting_running(app));
  runtime.run_pending();
  // Must stay shorter than all the claim tries together, since after the last one the folder is
  // removed even without the claim.
  runtime.advance(std::chrono::milliseconds(2000));
  EXPECT_TRUE(std::filesystem::exists(folder)) << "the worker still holds it";
  release_recording(*core_, "1700000000000-0000cafe");
  // Long enough for the next try, which now gets the claim and removes the folder.
  runtime.advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(folder));
  // Claiming once more proves that the removal gave its claim back; a kept one would block this
  // id.
  EXPECT_TRUE(claim_recording(*core_, "1700000000000-0000cafe")) << "the claim is freed again";
  release_recording(*core_, "1700000000000-0000cafe");
  EXPECT_FALSE(events("main", "changed").empty());
}

}  // namespace
}  // namespace plappino::app
