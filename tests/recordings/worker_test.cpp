// The background worker on the real application, driven by a manual
// runtime on a fake clock: retries on the schedule, the waits for minutes
// and for the person, claims, the clean-up, its timers and its wake-ups.
#include <atomic>

#include "app/account.h"
#include "app/inline_commands.h"
#include "app/stored_settings.h"
#include "app/window_commands.h"
#include "store/install.h"
#include "recordings/queue.h"
#include "recordings/worker.h"
#include "recordings/pipeline_fixture.h"
#include "store/test_unreadable.h"
#include "support/small_disk.h"

namespace plappino::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recordings::RecordingKind;
using recordings::RecordingState;

// Tests make recordings on disk, set the fake server's answer, then let the worker run by moving
// `runtime`. Nothing happens between those calls, so a test can change answers, files or settings
// and know exactly which cycle sees them first.
class WorkerTest : public PipelineTest {
 protected:
  // Counts requests that arrived, including those the server answered with an error.
  std::size_t dictations_sent() { return server.count("POST", std::string(kDictatePath)); }
  std::uint64_t now() { return static_cast<std::uint64_t>(clock_.wall_ms()); }
  // `run_pending` runs the first cycle without moving the clock, so whatever is due is handled by
  // the time this returns, at second 0 of the test.
  void start(recordings::WorkerSteps steps = {}) {
    recordings::run_worker(host, std::move(steps));
    runtime.run_pending();
  }
  // Moves on in the worker's 5 s steps.
  void pass(std::chrono::milliseconds total) {
    // The last step is cut to what is left, so the clock moves by exactly `total`.
    for (auto left = total; left > 0ms; left -= 5s) runtime.advance(std::min<std::chrono::milliseconds>(left, 5s));
  }
  // A finished recording `age_ms` old.
  fs::path finished(const std::string& id, RecordingKind kind, std::uint64_t age_ms) {
    // `make_dictation` writes a dictation, so the kind and the end are changed afterwards in the
    // stored meta. `age_ms` must not exceed `now()`, as the subtraction is unsigned.
    const auto folder = make_dictation(id, 1.0, RecordingState::done);
    auto meta = meta_of(folder);
    meta.kind = kind;
    meta.ended_at = now() - age_ms;
    EXPECT_TRUE(recordings::write_meta(folder, meta));
    return folder;
  }
};

TEST_F(WorkerTest, RetriesOnTheScheduleUntilTheServerAnswers) {
  const auto folder = make_dictation("1-a", 2.0, RecordingState::pending);
  transcription.replace_answer(kDictatePath, json_answer(500, R"({"message":"Serverfehler."})"));
  const std::uint64_t t0 = now();
  start();
  // The 0 is the attempt made inside `start()`, before the loop begins to count.
  std::vector<std::uint64_t> tried_at{0};
  for (int step = 0; step < 20; ++step) {
    // A try shows as a higher request count after a step, and is noted with the time at the end of
    // that step. Twenty steps cover 100 s.
    const std::size_t before = dictations_sent();
    runtime.advance(5s);
    if (dictations_sent() > before) tried_at.push_back((now() - t0) / 1000);
  }
  // The gaps are 5, 15 and 60 s. The wait after the fourth try reaches past the 100 s watched
  // here.
  EXPECT_EQ(tried_at, (std::vector<std::uint64_t>{0, 5, 20, 80}));
  EXPECT_EQ(meta_of(folder).attempts, 4u);

  // With `std::nullopt` the fake gives its usual transcript again. The 300 s that follow are long
  // enough for the fifth try to come due.
  transcription.replace_answer(kDictatePath, std::nullopt);
  pass(300s);
  EXPECT_EQ(meta_of(folder).state, RecordingState::done);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].text, "Das ist ein Test.");
  // `notices()` would also list errors, so this shows that the four failed tries stayed silent.
  EXPECT_EQ(notices(), (std::vector<Notice>{{"info", "Diktat nachgeholt, es steht im Verlauf"}}));
  EXPECT_TRUE(pasted().empty()) << "a retried dictation is never pasted";
}

TEST_F(WorkerTest, ADictationWhosePartsAFullDiskLeftUnlistedIsSentWholeOnceThereIsRoom) {
  const test_support::SmallDisk disk(store::recordings_dir());
  if (!disk.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte.";
  // What a dictation stopped by a full disk leaves: its first part closed,
  // but `segments.txt` had no room for its line, and its last part open.
  const fs::path folder = store::recordings_dir() / "5-a";
  // The folder is made only after the small disk is in place, so that the recording lies on it and
  // `fill()` can take away its room.
  fs::create_directories(folder);
  ASSERT_TRUE(recordings::write_meta(folder, recordings::new_meta("5-a", RecordingKind::dictation, RecordingState::pending)));
  recordings::add_segment(folder, 0, 32000);
  // `add_segment` also writes the index, so removing the file leaves a closed part that no line
  // mentions. The second part is added after that and stays open.
  fs::remove(folder / audio::kSegmentIndexFile);
  recordings::add_open_part(folder, 1, 16000);
  disk.fill();

  start();
  pass(60s);
  EXPECT_EQ(dictations_sent(), 0u) << "never sent without a part, nor finished as empty";
  EXPECT_EQ(meta_of(folder).state, RecordingState::pending);
  // The full disk can't take a new `meta.json`, so the wait and its error are held in the unsaved
  // meta, while the file keeps its old state.
  const auto waiting = recordings::unsaved_meta(folder);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->state, RecordingState::pending);
  EXPECT_EQ(waiting->error, "Kein Speicherplatz mehr. Wird nachgeholt.");
  EXPECT_TRUE(history().empty());

  disk.unfill();
  // Stops at the first request, since the time of the next try isn't what is tested; 60 steps
  // allow it five minutes.
  for (int step = 0; step < 60 && dictations_sent() == 0; ++step) runtime.advance(5s);
  const auto sent = server.requests_to("POST", std::string(kDictatePath));
  ASSERT_EQ(sent.size(), 1u);
  const auto audio = find_part(sent[0], "audio");
  ASSERT_TRUE(audio);
  // The closed part has 32,000 samples and the open one 16,000: 2 s + 1 s = 3 s. Either part
  // missing would fall far outside the tolerance.
  EXPECT_NEAR(decoded_m4a_seconds(audio->content).value_or(0), 3.0, 0.05) << "both parts";
  EXPECT_EQ(meta_of(folder).state, RecordingState::done);
  // A further minute shows that the finished dictation is not sent a second time.
  pass(60s);
  EXPECT_EQ(dictations_sent(), 1u);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].text, "Das ist ein Test.");
}

TEST_F(WorkerTest, WithoutHistoryARetriedDictationGoesToTheClipboard) {
  set_settings([](store::Settings& s) { s.history = false; });
  make_dictation("1-b", 2.0, RecordingState::pending);
  start();
  // The fixture put "vorher" on the clipboard, so this text can only come from the worker.
  EXPECT_EQ(clipboard(), "Das ist ein Test.");
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(notices(), (std::vector<Notice>{{"info", "Diktat nachgeholt. Text in der Zwischenablage, Strg+V fügt ein"}}));
}

// Had it come in its time, the 200 newer entries would have pushed it out:
// the history keeps them, and the text is not lost.
TEST_F(WorkerTest, ARetriedDictationOlderThanAFullHistoryGoesToTheClipboard) {
  const auto folder = make_dictation("1-c", 2.0, RecordingState::pending);
  auto meta = meta_of(folder);
  // An hour back, while the entries below are only about a second old, so each of them is newer
  // than the dictation.
  meta.created_at = now() - 3'600'000;
  meta.ended_at = meta.created_at;
  ASSERT_TRUE(recordings::write_meta(folder, meta));
  nlohmann::json newer = nlohmann::json::array();
  // Fills the history to its limit, newest first: entry 0 is 1,000 ms old, entry 1 is 1,001 ms
  // old, and so on.
  for (std::uint64_t i = 0; i < store::kHistoryLimit; ++i)
    newer.push_back({{"at", now() - 1000 - i}, {"text", "neuer " + std::to_string(i)}});
  store::write_file(store::data_dir() / "history.json", newer.dump());
  const auto before = history();
  start();
  EXPECT_EQ(clipboard(), "Das ist ein Test.");
  EXPECT_EQ(history(), before);
  EXPECT_EQ(notices(), (std::vector<Notice>{{"info", "Diktat nachgeholt. Text in der Zwischenablage, Strg+V fügt ein"}}));
}

TEST_F(WorkerTest, UsedUpMinutesWaitForMinutesAndARefusalForThePerson) {
  const auto quota = make_dictation("2-a", 2.0, RecordingState::pending);
  transcription.replace_answer(kDictatePath, json_answer(402, R"({"message":"Alle Minuten verbraucht."})"));
  start();
  // Made only after the first recording has met its 402. That one now waits for minutes, so the
  // 400 set below reaches this recording alone.
  const auto refused = make_dictation("2-b", 2.0, RecordingState::pending);
  transcription.replace_answer(kDictatePath, json_answer(400, R"({"message":"Zu lang."})"));
  core_->wake->notify();
  runtime.run_pending();
  EXPECT_TRUE(meta_of(refused).failed);
  transcription.replace_answer(kDictatePath, std::nullopt);
  // The server would accept both from here on, so an unchanged count over the next minute shows
  // that the worker itself holds them back.
  const std::size_t sent = dictations_sent();
  pass(60s);
  EXPECT_EQ(dictations_sent(), sent) << "both wait";

  // New minutes release only the recording that waited for them. The refused one keeps its
  // `failed` mark and stays pending, even though the worker has just run.
  app::apply_minutes(app, server::Quota{0, 3600});
  runtime.run_pending();
  EXPECT_EQ(meta_of(quota).state, RecordingState::done);
  EXPECT_EQ(meta_of(refused).state, RecordingState::pending);

  // What the main window's retry of a refused recording does.
  auto meta = meta_of(refused);
  // Clearing `failed` ends the wait for the person, and a zero `next_try` makes the recording due
  // in the cycle that the wake-up starts.
  meta.failed = false;
  meta.attempts = 0;
  meta.next_try = 0;
  meta.error.reset();
  ASSERT_TRUE(recordings::write_meta(refused, meta));
  core_->wake->notify();
  runtime.run_pending();
  EXPECT_EQ(meta_of(refused).state, RecordingState::done);
}

TEST_F(WorkerTest, ClaimedRecordingsAreLeftAlone) {
  set_settings([](store::Settings& s) { s.archive_days = 7; });
  const auto pending = make_dictation("3-a", 2.0, RecordingState::pending);
  // Eight days old against a period of seven: only the claim keeps the first clean-up from
  // deleting it.
  const auto old = finished("3-b", RecordingKind::dictation, 8 * recordings::kDayMs);
  ASSERT_TRUE(app::claim_recording(*core_, "3-a"));
  ASSERT_TRUE(app::claim_recording(*core_, "3-b"));
  start();
  EXPECT_EQ(dictations_sent(), 0u);
  EXPECT_TRUE(fs::exists(old));
  app::release_recording(*core_, "3-a");
  app::release_recording(*core_, "3-b");
  // The next cycle sends the released dictation, but the clean-up already had its turn at second
  // 0, and skipping a claimed recording doesn't bring the next one forward.
  runtime.advance(5s);
  EXPECT_EQ(meta_of(pending).state, RecordingState::done);
  EXPECT_TRUE(fs::exists(old)) << "the clean-up runs once an hour";
  pass(3600s);
  EXPECT_FALSE(fs::exists(old));
}

TEST_F(WorkerTest, CleanUpAtTheArchiveEdge) {
  set_settings([](store::Settings& s) { s.archive_days = 7; });
  const std::uint64_t week = 7 * recordings::kDayMs;
  // `start()` doesn't move the clock, so the first clean-up sees ages of exactly one millisecond
  // over and one under the period.
  const auto gone = finished("4-a", RecordingKind::dictation, week + 1);
  const auto young = finished("4-b", RecordingKind::dictation, week - 1);
  const auto meeting = finished("4-c", RecordingKind::meeting, week + 1);
  const auto future = finished("4-d", RecordingKind::dictation, 0);
  {
    auto meta = meta_of(future);
    // With unsigned times, now minus this end would wrap to a huge age, so an end in the future
    // has to count as young.
    meta.ended_at = now() + 60'000;  // the clock was set back
    ASSERT_TRUE(recordings::write_meta(future, meta));
  }
  start();
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(young / "seg-00000.wav"));
  EXPECT_TRUE(fs::exists(future / "seg-00000.wav"));
  // A meeting past the period loses only its audio. Its folder and meta stay, whereas an old
  // dictation goes with its whole folder.
  EXPECT_FALSE(fs::exists(meeting / "seg-00000.wav"));
  EXPECT_TRUE(meta_of(meeting).audio_deleted);

  // Sets the file's time back an hour, because a second write would stamp it with the present and
  // so show up in the comparison below.
  const auto written = fs::last_write_time(meeting / "meta.json") - std::chrono::hours(1);
  fs::last_write_time(meeting / "meta.json", written);
  pass(3605s);
  EXPECT_EQ(fs::last_write_time(meeting / "meta.json"), written) << "audioDeleted is written once";
  EXPECT_FALSE(fs::exists(young)) << "an hour later it is old enough";
}

// Defaults standing in for settings that cannot be read delete nothing: a
// finished dictation and a meeting 40 days old stay whole, audio included,
// until the person's settings read again, and then their period decides at
// once. Settings read at start clean up as ever.
TEST_F(WorkerTest, SettingsThatCannotBeReadCleanUpNothing) {
  // The file is there but can't be opened, a folder lies in its place, or it reads normally. The
  // last case proves that the same recordings are cleaned up when nothing holds the worker back.
  enum class Stored { mode_000, folder, readable };
  const fs::path file = store::data_dir() / "settings.json";
  recordings::WorkerSteps steps;
  // The worker calls this step in its cycles; it is how settings that became readable get back
  // into the application.
  steps.take_back_settings = [this] { app::take_back_settings(app); };
  for (const auto stored : {Stored::mode_000, Stored::folder, Stored::readable}) {
    const std::string id = std::to_string(static_cast<int>(stored));
    SCOPED_TRACE(id);
    store::Settings mine;
    // The recordings are 40 days old, so a period of 90 keeps them and one of 30 removes them. The
    // outcome thus tells whether the person's own period was used.
    mine.archive_days = stored == Stored::mode_000 ? 90 : 30;
    std::optional<store::UnreadableFile> unreadable;
    if (stored == Stored::folder) {
      // Creating a folder inside turns `settings.json` itself into a folder that is not empty.
      fs::create_directories(file / "inside");
    } else {
      ASSERT_TRUE(store::write_settings(store::data_dir(), mine));
      if (stored == Stored::mode_000) unreadable.emplace(file);
    }
    {
      // As start-up finds them.
      const auto read = store::read_settings_or_why(store::data_dir());
      // The inner block ends the hold on the state before the cycles run, since they need the
      // state themselves.
      auto state = core_->state.lock();
      state->settings = read.value_or(store::default_settings());
      state->settings_stand_in = !read;
    }
    const auto dictation = finished("5-" + id + "-d", RecordingKind::dictation, 40 * recordings::kDayMs);
    const auto meeting = finished("5-" + id + "-m", RecordingKind::meeting, 40 * recordings::kDayMs);
    const auto whole = [&] {
      return fs::exists(dictation / "seg-00000.wav") && fs::exists(meeting / "seg-00000.wav") &&
             !meta_of(meeting).audio_deleted;
    };
    // One set of timers serves all cycles of a case, so the cycle after the repair, 15 s in, shows
    // that a clean-up held back until then is due at once.
    recordings::WorkerTimers timers;
    for (int cycle = 0; cycle < 3; ++cycle) {
      recordings::worker_cycle(host, steps, timers);
      clock_.advance_ms(5000);
    }
    if (stored == Stored::readable) {
      EXPECT_FALSE(fs::exists(dictation));
      EXPECT_FALSE(fs::exists(meeting / "seg-00000.wav"));
      EXPECT_TRUE(meta_of(meeting).audio_deleted);
      fs::remove_all(file);
      continue;
    }
    EXPECT_TRUE(whole());
    // Each cycle so far tried to read the settings again and failed, so the defaults are still
    // marked as standing in.
    EXPECT_TRUE(core_->state.lock()->settings_stand_in);

    // Readable again: the next cycle puts the person's settings in force and
    // cleans up by their period.
    if (stored == Stored::folder) {
      fs::remove_all(file);
      ASSERT_TRUE(store::write_settings(store::data_dir(), mine));
    } else {
      unreadable->readable_again();
    }
    recordings::worker_cycle(host, steps, timers);
    EXPECT_FALSE(core_->state.lock()->settings_stand_in);
    EXPECT_EQ(core_->state.lock()->settings, mine);
    if (stored == Stored::mode_000) {
      EXPECT_TRUE(whole()) << "kept for 90 days";
      // Removed by hand, since the 90-day period kept them and the next case should start without
      // them.
      fs::remove_all(dictation);
      fs::remove_all(meeting);
    } else {
      EXPECT_FALSE(fs::exists(dictation));
      EXPECT_TRUE(meta_of(meeting).audio_deleted);
      fs::remove_all(meeting);
    }
    fs::remove_all(file);
  }
}

TEST_F(WorkerTest, ShareAndArchiveStepsKeepTheirTimers) {
  std::vector<std::uint64_t> shared, archived;
  bool archive_fails = false;
  const std::uint64_t t0 = now();
  recordings::WorkerSteps steps;
  // Both steps note the second at which they are called, counted from `t0`, so the lists can be
  // compared with the expected schedule.
  steps.share = [&](std::uint64_t at) {
    shared.push_back((at - t0) / 1000);
    return false;
  };
  steps.archive = [&](std::uint64_t at) {
    archived.push_back((at - t0) / 1000);
    return !archive_fails;
  };
  start(std::move(steps));
  pass(60s);
  EXPECT_EQ(shared, (std::vector<std::uint64_t>{0, 30, 60}));
  EXPECT_EQ(archived, (std::vector<std::uint64_t>{0, 60}));

  // Takes effect at the next archive pass, at 120 s. That pass fails, so the next one is due 900 s
  // later, at 1,020 s, instead of after the usual 60 s.
  archive_fails = true;
  pass(60s);
  EXPECT_EQ(archived, (std::vector<std::uint64_t>{0, 60, 120}));
  // Moves to 960 s, still short of the 15 minutes.
  pass(840s);
  EXPECT_EQ(archived.size(), 3u) << "15 minutes after a failed pass";
  pass(60s);
  EXPECT_EQ(archived.size(), 4u);
  EXPECT_EQ(archived.back(), 1020u);

  // A queue run that changed something runs both at once.
  make_dictation("5-a", 2.0, RecordingState::pending);
  const std::size_t shares = shared.size();
  // The clock stands still from here to the checks, so the extra share comes from the queue run
  // and not from its 30 s timer.
  core_->wake->notify();
  runtime.run_pending();
  EXPECT_EQ(shared.size(), shares + 1);
  EXPECT_EQ(archived.back(), (now() - t0) / 1000);
}

// Counts the worker's cycles by their look at the recordings.
class CountingHost : public app::AppRecordingsHost {
 public:
  using AppRecordingsHost::AppRecordingsHost;
  // The worker asks for this folder when it looks through the queue and again when it cleans up,
  // so the count tells how many cycles ran and of which sort.
  std::filesystem::path recordings_folder() override {
    ++looks;
    return AppRecordingsHost::recordings_folder();
  }
  std::atomic<int> looks{0};
};

TEST_F(WorkerTest, WakeUpsDuringACycleGiveOneMoreCycle) {
  auto counting = std::make_shared<CountingHost>(app);
  recordings::WorkerSteps steps;
  int notified = 0;
  steps.archive = [&](std::uint64_t) {
    // Wakes the worker only from the first call, three times in a row while its cycle is still
    // running. The three must merge into one further cycle.
    if (notified++ == 0)
      for (int i = 0; i < 3; ++i) core_->wake->notify();
    return true;
  };
  recordings::run_worker(counting, std::move(steps));
  runtime.run_pending();
  // The first cycle looks twice (queue and clean-up), the one more cycle once.
  EXPECT_EQ(counting->looks.load(), 3);
  // After the extra cycle the worker is back to its 5 s wait: nothing at 4,999 ms, one look a
  // millisecond later.
  runtime.advance(4999ms);
  EXPECT_EQ(counting->looks.load(), 3);
  runtime.advance(1ms);
  EXPECT_EQ(counting->looks.load(), 4);
}

TEST_F(WorkerTest, FinishedMinutesAreAnnouncedUnlessADictationRuns) {
  for (const bool dictating : {false, true}) {
    // Drops the notice of the first round, which would otherwise be counted again in the second.
    shell_.clear_emitted();
    const std::string id = dictating ? "6-b" : "6-a";
    const auto folder = store::recordings_dir() / id;
    fs::create_directories(folder);
    ASSERT_TRUE(recordings::write_meta(folder, recordings::new_meta(id, RecordingKind::meeting, RecordingState::recording)));
    recordings::add_segment(folder, 0, 32000);
    // The meta still says `recording`; the `ended` file with its time is what lets the worker take
    // the meeting as finished and process it.
    store::write_file(folder / "ended", std::to_string(now()));
    core_->state.lock()->phase = dictating ? app::DictationPhase::recording : app::DictationPhase::idle;
    if (dictating) {
      // The worker already runs since the first round, so it is woken here; a second `start()`
      // would set another one going beside it.
      core_->wake->notify();
      runtime.run_pending();
    } else {
      start();
    }
    EXPECT_EQ(meta_of(folder).state, RecordingState::done);
    EXPECT_TRUE(meta_of(folder).summary.has_value());
    const std::vector<Notice> expected =
        dictating ? std::vector<Notice>{} : std::vector<Notice>{{"info", "Das Meeting-Protokoll ist fertig"}};
    EXPECT_EQ(notices(), expected);
  }
  core_->state.lock()->phase = app::DictationPhase::idle;
}

TEST_F(WorkerTest, InterruptedRecordingsAreAnnouncedAfterTwoSeconds) {
  // Needs neither a started worker nor a recording on disk: the call alone sets the timer, which
  // fires at exactly 2,000 ms.
  app::start_resume_notice(app);
  runtime.advance(1999ms);
  EXPECT_TRUE(notices().empty());
  runtime.advance(1ms);
  EXPECT_EQ(notices(), (std::vector<Notice>{{"info", "Eine unterbrochene Aufnahme wird nachgeholt"}}));
}

TEST_F(WorkerTest, RetryNowMakesWaitingRecordingsDue) {
  const auto folder = make_dictation("7-a", 2.0, RecordingState::pending);
  transcription.replace_answer(kDictatePath, json_answer(500, R"({"message":"Serverfehler."})"));
  start();
  transcription.replace_answer(kDictatePath, std::nullopt);
  // After the failed first try the recording would wait 5 s. `run_pending` doesn't move the clock,
  // so it can only finish here because this call made it due and woke the worker.
  recordings::retry_pending_now(store::recordings_dir(), *core_->wake);
  runtime.run_pending();
  EXPECT_EQ(meta_of(folder).state, RecordingState::done);
}

TEST_F(WorkerTest, SkippingTheSignInDropsTheMarkAndSendsWhatWaits) {
  const auto folder = make_dictation("8-a", 2.0, RecordingState::pending);
  auto meta = meta_of(folder);
  // An hour ahead, so that the zero checked below can only come from skipping the sign-in.
  meta.next_try = now() + 3'600'000;
  meta.error = "Bitte melde dich unter Konto neu an, damit dein Abo weiter gilt. Danach wird es nachgeholt.";
  ASSERT_TRUE(recordings::write_meta(folder, meta));
  store::Install install;
  install.install_id = "install-9";
  install.token = "token-9";
  install.server = server.base();
  install.relogin = "anna@example.org";
  ASSERT_TRUE(store::store_install(core_->store, install));

  app::account_skip_relogin(app);
  EXPECT_EQ(store::load_install(core_->store)->relogin, std::nullopt);
  EXPECT_EQ(meta_of(folder).next_try, 0u);
  EXPECT_EQ(meta_of(folder).error, meta.error) << "the error stays until the upload";
  // No worker was started in this test, so the wake-up is still there to be taken.
  EXPECT_TRUE(core_->wake->try_take());
}

}  // namespace
}  // namespace plappino::test
