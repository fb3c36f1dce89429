/*
 * Drives dictations through start, pause, finish and discard on simulated sound, front
 * application, clipboard and keys. A test calls a transition, then reads a copy of the core state
 * and looks at the overlay events, the tones and the Escape shortcut for what a person would
 * notice. Timers and posted jobs depend on `runtime`, so tests that need delayed or queued work
 * call `advance` and `run_pending` first. The fixture ends any recording a test leaves behind.
 */
#include "app/dictation.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/bar_actions.h"
#include "app/shortcut.h"
#include "app/slots.h"
#include "app/use_original.h"
#include "audio/ducking.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "platform/sound_machine.h"
#include "recordings/meta.h"
#include "recordings/recordings_store.h"
#include "tests/support/eventually.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

// The simulators are reached through free functions and not through the fixture, so what one test
// sets would still be there in the next; the constructor resets each of them.
class DictationTest : public AppTest {
 protected:
  DictationTest() {
    platform::sound_machine::reset();
    platform::front_app_sim::reset();
    platform::accessibility_sim::reset();
    platform::pasteboard_sim::reset();
    platform::key_events_sim::reset();
  }
  ~DictationTest() override {
    // Whatever still records ends here, so no recording thread outlives its folder.
    discard_dictation(app);
    // The discard only queues the stopping of the capture; the job has to run while the members it
    // uses still exist.
    runtime.run_pending();
    // A test may end with the volume lowered, and the ducker is not part of the fixture.
    audio::restore_output_volume();
  }

  // A copy made under the lock: it does not follow later changes, and while it is kept it also
  // keeps the capture and the probe alive.
  CoreState state() { return *core_->state.lock(); }
  std::size_t recording_folders() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store::recordings_dir())) n += entry.is_directory();
    return n;
  }
  bool escape_registered() { return shell_.is_shortcut_registered(kEscapeShortcut); }
  // Waits, because tones are played by jobs. It matches any tone heard so far, so it proves
  // neither the order nor how often a tone came.
  bool played(std::span<const audio::ToneNote> notes) {
    return eventually([&] {
      for (const auto& tone : tones())
        if (same_notes(tone, notes)) return true;
      return false;
    });
  }
};

// "other" has no name of its own and falls back to the general text.
TEST(WritingLabelTest, FormulatingNamesTheFieldKind) {
  EXPECT_EQ(writing_label(false, "mail"), "Schreibt …");
  EXPECT_EQ(writing_label(true, "mail"), "Formuliert: Mail …");
  EXPECT_EQ(writing_label(true, "prompt"), "Formuliert: KI-Chat …");
  EXPECT_EQ(writing_label(true, "other"), "Formuliert …");
}

TEST_F(DictationTest, AStartRecordsAndShowsItself) {
  platform::front_app_sim::add_application({4242, "com.example.editor"});
  platform::front_app_sim::set_frontmost(4242);
  start_dictation(app);
  const CoreState s = state();
  EXPECT_EQ(s.phase, DictationPhase::recording);
  EXPECT_EQ(s.dictation_counter, 1u);
  EXPECT_EQ(s.paste_target, 4242);
  EXPECT_NE(s.context_probe, nullptr);
  ASSERT_TRUE(s.dictation);
  const auto meta = recordings::read_meta(s.dictation->folder);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->kind, recordings::RecordingKind::dictation);
  EXPECT_EQ(meta->state, recordings::RecordingState::recording);
  // finish_dictation takes the id from the folder's name, so the two must agree.
  EXPECT_EQ(meta->id, s.dictation->folder.filename().string());
  EXPECT_TRUE(escape_registered());
  EXPECT_TRUE(played(audio::start_tone));
  EXPECT_NE(last_overlay().find(R"("kind":"rec","label":"Hört zu")"), std::string::npos) << last_overlay();
  // The text is sent at the start already, but the window is expected to be visible only after the
  // page has reported back.
  bar_page_reports();
  EXPECT_TRUE(bar_window().visible);
}

TEST_F(DictationTest, WithThisProgramInFrontThereIsNoPasteTarget) {
  platform::front_app_sim::set_frontmost(platform::own_pid());
  start_dictation(app);
  EXPECT_EQ(state().phase, DictationPhase::recording);
  EXPECT_EQ(state().paste_target, std::nullopt);
}

// The counter starts at 3 and the shortcut as held, so both a counter that moved and a key left
// held would show.
TEST_F(DictationTest, AStartWhileAMeetingRunsIsRefused) {
  {
    auto s = core_->state.lock();
    s->meeting = RunningMeeting{store::recordings_dir() / "m", fake_capture(), 1};
    s->dictation_counter = 3;
    s->shortcut_state = ShortcutState::held;
  }
  start_dictation(app);
  const CoreState s = state();
  EXPECT_EQ(s.phase, DictationPhase::idle);
  EXPECT_EQ(s.dictation_counter, 3u);
  EXPECT_EQ(s.shortcut_state, ShortcutState::up);
  EXPECT_EQ(recording_folders(), 0u);
  EXPECT_NE(last_overlay().find("Während des Meetings geht kein Diktat"), std::string::npos);
  // Taken out again so that the teardown does not find a meeting that never really ran.
  core_->state.lock()->meeting.reset();
}

// Breaks the start at two depths. With a file where the recordings folder belongs, not even the
// new folder can be made; with the sound machine cleared, the folder and meta.json exist already
// when the capture fails, and have to be removed again.
TEST_F(DictationTest, AFailedStartLeavesNoFolderPlaysTheErrorToneAndMovesTheCounter) {
  struct Case {
    std::function<void()> break_it;
    std::function<void()> mend_it;
    // Empty where the wording is left open; then only the error kind is checked.
    std::string text;
  };
  const auto recordings = store::recordings_dir();
  const Case cases[] = {
      {[&] {
         std::filesystem::remove_all(recordings);
         store::write_file(recordings, "kein Ordner");
       },
       [&] {
         std::filesystem::remove(recordings);
         std::filesystem::create_directories(recordings);
       },
       "Kein Speicherplatz für die Aufnahme."},
      {[] { platform::sound_machine::clear(); }, [] { platform::sound_machine::reset(); }, ""},
  };
  std::uint64_t counter = 0;
  for (const auto& c : cases) {
    // Offered under the current counter, 0 in the first round and 1 in the second, so it is
    // accepted and the failed start has something to end.
    offer_original(app, counter, "alt");
    core_->state.lock()->shortcut_state = ShortcutState::held;
    c.break_it();
    start_dictation(app);
    // Mended before the checks, since counting the folders needs a real directory to list.
    c.mend_it();
    const CoreState s = state();
    EXPECT_EQ(s.phase, DictationPhase::idle);
    EXPECT_EQ(s.dictation_counter, ++counter);
    EXPECT_EQ(s.shortcut_state, ShortcutState::up);
    EXPECT_FALSE(s.original) << "a failed start ends the older offer too";
    EXPECT_EQ(recording_folders(), 0u);
    EXPECT_FALSE(escape_registered());
    EXPECT_TRUE(played(audio::error_tone));
    EXPECT_NE(last_overlay().find(R"("kind":"error")"), std::string::npos);
    if (!c.text.empty()) {
      EXPECT_NE(last_overlay().find(c.text), std::string::npos) << last_overlay();
    }
  }
}

// Covers three moments that would otherwise sound: a start, a discard and, with the sound machine
// cleared, a failed start.
TEST_F(DictationTest, WithSoundsOffNoTonePlays) {
  core_->state.lock()->settings.sounds = false;
  start_dictation(app);
  discard_dictation(app);
  // Lets the discard's queued job run, or its tone would be missing merely because it had not come
  // yet.
  runtime.run_pending();
  platform::sound_machine::clear();
  start_dictation(app);
  platform::sound_machine::reset();
  EXPECT_TRUE(tones().empty());
}

TEST_F(DictationTest, DiscardLeavesTheMarkerAndASecondDiscardDoesNothing) {
  start_dictation(app);
  // Read before the discard, which takes the dictation out of the state.
  const auto folder = state().dictation->folder;
  discard_dictation(app);
  runtime.run_pending();  // the capture stops aside
  const CoreState s = state();
  EXPECT_EQ(s.phase, DictationPhase::idle);
  EXPECT_FALSE(s.dictation);
  EXPECT_EQ(s.context_probe, nullptr);
  EXPECT_TRUE(recordings::is_discarded(folder));
  EXPECT_TRUE(std::filesystem::exists(folder / "meta.json"));
  EXPECT_FALSE(bar_window().visible);
  EXPECT_FALSE(escape_registered());
  EXPECT_TRUE(played(audio::error_tone));

  // The jobs are run again before comparing, so a tone queued by the second discard would be
  // counted.
  const auto tones_before = tones().size();
  discard_dictation(app);
  runtime.run_pending();
  EXPECT_EQ(tones().size(), tones_before);
}

TEST_F(DictationTest, ASecondFinishDoesNothing) {
  start_dictation(app);
  finish_dictation(app, false);
  EXPECT_EQ(state().phase, DictationPhase::finishing);
  EXPECT_EQ(state().shortcut_state, ShortcutState::up);
  EXPECT_FALSE(escape_registered());
  EXPECT_NE(last_overlay().find(R"("kind":"work","label":"Schreibt …")"), std::string::npos);
  // Counting the overlay events shows that neither the second finish nor the late discard touched
  // the bar.
  const auto shown = events("overlay", "overlay").size();
  finish_dictation(app, false);
  discard_dictation(app);
  EXPECT_EQ(events("overlay", "overlay").size(), shown);
  EXPECT_EQ(state().phase, DictationPhase::finishing);
}

// Pausing gives the key back to other programs, and resuming takes it again. The bar's actions go
// through `on_main`, as they would from the page.
TEST_F(DictationTest, EscapeIsRegisteredOnlyWhileRecordingUnpaused) {
  start_dictation(app);
  EXPECT_TRUE(escape_registered());
  on_main([&] { bar_action(app, "pause", std::nullopt); });
  EXPECT_FALSE(escape_registered());
  on_main([&] { bar_action(app, "resume", std::nullopt); });
  EXPECT_TRUE(escape_registered());
  finish_dictation(app, false);
  EXPECT_FALSE(escape_registered());
}

TEST_F(DictationTest, TheDelayedDuckingLowersOnlyARecordingUnpausedDictation) {
  start_dictation(app);
  // One millisecond short of kDuckDelay, then exactly on it: 299 ms leave the volume alone, 300 ms
  // lower it. The timer only posts a job, so `run_pending` has to follow each `advance`.
  runtime.advance(299ms);
  runtime.run_pending();
  EXPECT_FALSE(audio::volume_ducker().is_ducked());
  runtime.advance(1ms);
  runtime.run_pending();
  EXPECT_TRUE(audio::volume_ducker().is_ducked());
  discard_dictation(app);
  runtime.run_pending();
  EXPECT_FALSE(audio::volume_ducker().is_ducked());

  // The timer still fires for the paused dictation, but the gate keeps the volume up.
  start_dictation(app);
  on_main([&] { bar_action(app, "pause", std::nullopt); });
  runtime.advance(300ms);
  runtime.run_pending();
  EXPECT_FALSE(audio::volume_ducker().is_ducked()) << "paused within its first 300 ms";
}

TEST_F(DictationTest, AStartEndsOlderOffersAndAnOfferOlderThanTheCounterIsRefused) {
  ASSERT_TRUE(shell_.register_shortcut(*shell::parse_shortcut("Alt+Space")));
  // The key for the original is the dictation shortcut with Shift added, so the state needs a
  // registered shortcut for an offer to get one.
  core_->state.lock()->registered_shortcut = shell::parse_shortcut("Alt+Space");
  const auto use_original_key = *shell::parse_shortcut("Alt+Shift+Space");
  offer_original(app, 0, "alt");
  EXPECT_TRUE(shell_.is_shortcut_registered(use_original_key));
  start_dictation(app);
  EXPECT_FALSE(state().original);
  EXPECT_FALSE(shell_.is_shortcut_registered(use_original_key));

  // The start moved the counter from 0 to 1, so an offer numbered 0 now comes too late.
  offer_original(app, 0, "zu spät");  // the result of an older dictation
  EXPECT_FALSE(state().original);
  EXPECT_FALSE(shell_.is_shortcut_registered(use_original_key));
}

}  // namespace
}  // namespace plappino::app
