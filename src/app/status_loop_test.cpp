/*
 * Tests the status loop on two levels. The `status_tick` tests feed it made-up statuses and times,
 * with one `StatusMemory` carried from call to call where the history matters. The fixture tests
 * put a recording dictation straight into the application's state, change its capture, advance the
 * simulated timers and read what reached the overlay. Loops are started there as number 1, which
 * has to match the counter set by the fixture.
 */
#include "app/status_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_test_support.h"
#include "app/shortcut.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;

audio::CaptureStatus status(double seconds = 10, std::optional<std::string> warning = {}, bool slept = false) {
  audio::CaptureStatus s;
  s.seconds = seconds;
  s.warning = std::move(warning);
  s.slept = slept;
  return s;
}

TEST(StatusTickTest, TheLengthLimitAndACaptureErrorFinish) {
  struct Case {
    audio::CaptureStatus status;
    TickEnd end;
  };
  // Only 3 s long, so nothing but the error can end this one.
  audio::CaptureStatus failed = status(3);
  failed.error = "Schreiben fehlgeschlagen";
  const Case cases[] = {
      {status(889.99), TickEnd::none},
      {status(890), TickEnd::finish},
      {status(1200), TickEnd::finish},
      {failed, TickEnd::finish},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so no case inherits the pause or warning of the one before.
    StatusMemory memory;
    EXPECT_EQ(status_tick(memory, c.status, false, 1000).end, c.end) << c.status.seconds;
  }
}

TEST(StatusTickTest, FiveMinutesOfPauseFinishAfterPauseAndAResumedPauseCountsAnew) {
  StatusMemory memory;
  const std::uint64_t t0 = 1'700'000'000'000;
  EXPECT_EQ(status_tick(memory, status(), true, t0).end, TickEnd::none);
  EXPECT_EQ(status_tick(memory, status(), true, t0 + 299'999).end, TickEnd::none);
  // The unpaused tick clears the start of the pause. The next one therefore counts from t0 +
  // 300000 and reaches its limit at t0 + 600000; without the reset it would have ended at t0 +
  // 300000.
  EXPECT_EQ(status_tick(memory, status(), false, t0 + 299'999).end, TickEnd::none);
  EXPECT_EQ(status_tick(memory, status(), true, t0 + 300'000).end, TickEnd::none) << "a new pause starts here";
  EXPECT_EQ(status_tick(memory, status(), true, t0 + 599'999).end, TickEnd::none);
  EXPECT_EQ(status_tick(memory, status(), true, t0 + 600'000).end, TickEnd::finish_after_pause);
}

TEST(StatusTickTest, AClockSetBackNeverEndsAPause) {
  StatusMemory memory;
  const std::uint64_t t0 = 1'700'000'000'000;
  (void)status_tick(memory, status(), true, t0);
  // An hour back gives a difference of -3600000 ms, below the limit. Taken as unsigned it would be
  // a huge number and end the dictation.
  EXPECT_EQ(status_tick(memory, status(), true, t0 - 3'600'000).end, TickEnd::none);
  EXPECT_EQ(status_tick(memory, status(), true, 0).end, TickEnd::none);
}

TEST(StatusTickTest, ChangesRefreshAndOnlyLaterPauseChangesHaveEffects) {
  StatusMemory memory;
  auto tick = status_tick(memory, status(), true, 1);
  EXPECT_TRUE(tick.refresh);
  EXPECT_EQ(tick.paused_changed, std::nullopt) << "the first tick only shows";
  // Still paused, but the same as the tick before, so there is nothing to redraw.
  tick = status_tick(memory, status(), true, 2);
  EXPECT_FALSE(tick.refresh);
  tick = status_tick(memory, status(), false, 3);
  EXPECT_TRUE(tick.refresh);
  EXPECT_EQ(tick.paused_changed, false);
  const std::string warning = "Kein Ton vom Mikrofon. Ist es stumm geschaltet oder das falsche gewählt?";
  tick = status_tick(memory, status(11, warning), false, 4);
  EXPECT_TRUE(tick.refresh);
  EXPECT_EQ(tick.paused_changed, std::nullopt);
  // The seconds went from 11 to 12 while the warning stayed: recorded length alone is no reason to
  // refresh.
  EXPECT_FALSE(status_tick(memory, status(12, warning), false, 5).refresh);
  EXPECT_TRUE(status_tick(memory, status(13), false, 6).refresh) << "the warning went";
  // Pause and sleep change in the same tick; one refresh covers both, and the pause is reported
  // besides.
  tick = status_tick(memory, status(13, {}, true), true, 7);
  EXPECT_TRUE(tick.refresh);
  EXPECT_EQ(tick.paused_changed, true);
}

TEST(FieldKindNameTest, GermanNames) {
  EXPECT_EQ(field_kind_name("prompt"), "KI-Chat");
  EXPECT_EQ(field_kind_name("social"), "Beitrag");
  EXPECT_EQ(field_kind_name("note"), "Notiz");
  EXPECT_EQ(field_kind_name("other"), std::nullopt);
  EXPECT_EQ(field_kind_name("unbekannt"), std::nullopt);
  EXPECT_EQ(pause_text(true), "Pausiert, der Computer hat geschlafen");
  EXPECT_EQ(pause_text(false), "Pausiert");
}

// A dictation that records from the start, without the real start-up of one. `capture` is shared
// with the state, so a test that changes it changes what the next tick or `listening_text` reads.
class StatusLoopTest : public AppTest {
 protected:
  StatusLoopTest() {
    capture = fake_capture(status(5));
    // The lock is held until the constructor returns, so the dictation, its phase and its number
    // appear together.
    auto s = core_->state.lock();
    s->dictation = RunningDictation{store::recordings_dir() / "1700000000000-00000001", capture};
    s->phase = DictationPhase::recording;
    s->dictation_counter = 1;
  }
  void set_status(audio::CaptureStatus s) {
    std::scoped_lock lock(capture->status->m);
    capture->status->status = std::move(s);
  }
  std::shared_ptr<audio::CaptureHandle> capture;
};

TEST_F(StatusLoopTest, TheListeningLabelFollowsFieldKindWarningAndPause) {
  struct Case {
    std::string kind;
    audio::CaptureStatus status;
    bool paused;
    std::string_view label;
  };
  // The three "mail" cases show the precedence: the warning replaces the field kind, and the pause
  // replaces the warning.
  const Case cases[] = {
      {"other", status(), false, "Hört zu"},
      {"prompt", status(), false, "Hört zu · KI-Chat"},
      {"mail", status(10, "Wenig Speicherplatz"), false, "Wenig Speicherplatz"},
      {"mail", status(10, "Wenig Speicherplatz"), true, "Pausiert"},
      {"mail", status(10, {}, true), true, "Pausiert, der Computer hat geschlafen"},
  };
  for (const auto& c : cases) {
    core_->state.lock()->field_kind = c.kind;
    set_status(c.status);
    capture->pause->store(c.paused);
    listening_text(app);
    // The closing quote belongs to the search: without it "Hört zu" would also be found in "Hört
    // zu · KI-Chat".
    EXPECT_NE(last_overlay().find(std::string(R"("label":")") + std::string(c.label) + "\""), std::string::npos)
        << last_overlay();
  }
  // The field kind is still "mail" from the last case, hence the label below. 12.25 s are 12250
  // ms, so the start lies that far before 1700000000000.
  set_status(status(12.25));
  core_->state.lock()->formulate = true;
  capture->pause->store(false);
  listening_text(app);
  EXPECT_EQ(last_overlay(), R"({"kind":"rec","label":"Hört zu · Mail","startedAt":1699999987750,"action":null,)"
                            R"("formulate":true,"controls":true,"paused":false,"allow":false,"offer":false,)"
                            R"("id":"1700000000000-00000001"})");
}

TEST_F(StatusLoopTest, ThePauseLiftsEscapeAndResumingRestoresIt) {
  // Registered by hand, because starting the loop does not do it.
  ASSERT_TRUE(shell_.register_shortcut(kEscapeShortcut));
  start_status_loop(app, 1);
  // This tick must run unpaused. It is the first, which only remembers the flag; a pause set
  // before it would not count as a change and Escape would stay registered.
  runtime.advance(1000ms);
  EXPECT_NE(last_overlay().find(R"("label":"Hört zu")"), std::string::npos);
  set_status(status(300, {}, true));
  capture->pause->store(true);
  runtime.advance(1000ms);
  EXPECT_FALSE(shell_.is_shortcut_registered(kEscapeShortcut));
  EXPECT_NE(last_overlay().find("Pausiert, der Computer hat geschlafen"), std::string::npos);
  set_status(status(300));
  capture->pause->store(false);
  runtime.advance(1000ms);
  EXPECT_TRUE(shell_.is_shortcut_registered(kEscapeShortcut));
}

TEST_F(StatusLoopTest, TheLoopFinishesItselfAt890Seconds) {
  start_status_loop(app, 1);
  runtime.advance(1000ms);
  // The limit itself, reached between two ticks; the next tick acts on it.
  set_status(status(890));
  runtime.advance(1000ms);
  EXPECT_FALSE(core_->state.lock()->dictation) << "finished";
  const auto payloads = events("overlay", "overlay");
  EXPECT_TRUE(std::ranges::any_of(payloads, [](const std::string& p) { return p.find(R"("kind":"work")") != p.npos; }));
  // Counted after the finish, so that any listening state sent by a further tick would raise the
  // number.
  const auto recs = std::ranges::count_if(payloads, [](const std::string& p) { return p.find(R"("kind":"rec")") != p.npos; });
  runtime.advance(3000ms);
  EXPECT_EQ(std::ranges::count_if(events("overlay", "overlay"),
                                  [](const std::string& p) { return p.find(R"("kind":"rec")") != p.npos; }),
            recs)
      << "the loop ended";
}

TEST_F(StatusLoopTest, AfterADiscardTheLoopEndsWithoutTouchingTheBar) {
  start_status_loop(app, 1);
  runtime.advance(1000ms);
  // Taken after the first tick has drawn the bar; each later comparison expects no payload beyond
  // these.
  const auto shown = events("overlay", "overlay").size();
  {
    auto s = core_->state.lock();
    s->phase = DictationPhase::idle;
    s->dictation.reset();
  }
  runtime.advance(1000ms);
  EXPECT_EQ(events("overlay", "overlay").size(), shown);
  EXPECT_EQ(runtime.active_timers(), 0u) << "the bar follows no pointer: nothing else runs";

  // Another dictation number: the old loop leaves it alone.
  {
    auto s = core_->state.lock();
    s->phase = DictationPhase::recording;
    // Recording again with the same capture, so only the number can tell the loop that this
    // dictation is not its own.
    s->dictation = RunningDictation{store::recordings_dir() / "x", capture};
  }
  start_status_loop(app, 1);
  // Changed before the first tick, which would otherwise always refresh and add a payload.
  core_->state.lock()->dictation_counter = 2;
  runtime.advance(1000ms);
  EXPECT_EQ(events("overlay", "overlay").size(), shown);
}

}  // namespace
}  // namespace plappino::app
