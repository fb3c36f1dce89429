// A finished dictation through the result task on the real application:
// gate, upload to the fake server, paste into the simulated editor,
// notices, tones, review counters, history and what is left of the folder.

#include <atomic>
#include <thread>

#include "audio/capture.h"
#include "platform/signal_source.h"
#include "platform/sound_machine.h"
#include "app/stored_settings.h"
#include "recordings/dictation_result.h"
#include "recordings/owed_history.h"
#include "recordings/queue.h"
#include "recordings/unsaved_meta.h"
#include "recordings/upload_errors.h"
#include "recordings/worker.h"
#include "recordings/pipeline_fixture.h"
#include "store/test_unreadable.h"
#include "support/small_disk.h"
#include "support/speech_wav.h"

namespace plappino::test {
namespace {

namespace fs = std::filesystem;
using recordings::FinishedDictation;
using namespace std::chrono_literals;

// A capture whose recording thread has ended with `result`.
std::shared_ptr<audio::CaptureHandle> ended_capture(Result<audio::CaptureResult> result) {
  // The result is stored before the thread starts, and the thread does nothing, so whoever joins
  // it finds the result at once.
  auto handle = app::fake_capture();
  handle->join->result = std::make_shared<std::optional<Result<audio::CaptureResult>>>(std::move(result));
  handle->join->thread = spawn_thread("test-recording", [] {});
  return handle;
}

// Passes the gate before the upload. The cases that fail it differ in one way each: 0.4 s long,
// 0.2 s of speech, or a level of 0.
const audio::CaptureResult kGood{2.0, 1.5, 0.5f};

// finished() puts the shared state where a recording has just stopped, and run() hands the
// dictation to the result task and waits for it. The folder is not made here, so a test calls
// make_dictation() first or builds the folder itself.
class DictationResultTest : public PipelineTest {
 protected:
  // The length of the audio in the one dictation request the server got;
  // none when there is not exactly one, or no audio in it.
  std::optional<double> sent_audio_seconds() {
    // The server keeps its requests for the whole test, so this suits tests that upload a single
    // dictation.
    const auto requests = server.requests_to("POST", std::string(kDictatePath));
    EXPECT_EQ(requests.size(), 1u);
    if (requests.size() != 1) return std::nullopt;
    const auto audio_part = find_part(requests[0], "audio");
    if (!audio_part) return std::nullopt;
    // Measures the decoded sound, not a figure sent beside it, so audio lost on the way to the
    // upload shows.
    return decoded_m4a_seconds(audio_part->content);
  }

  // The number given to the dictation matches the counter set in the state, as for the latest
  // dictation. A test that needs other audio replaces `capture` afterwards.
  FinishedDictation finished(const std::string& id, Result<audio::CaptureResult> capture = kGood) {
    {
      // The inner block gives the lock back before the rest runs; the result task takes the same
      // lock later.
      auto state = core_->state.lock();
      state->phase = app::DictationPhase::finishing;
      state->dictation_counter = 1;
      state->paste_target = kEditor;
    }
    FinishedDictation d;
    d.folder = store::recordings_dir() / id;
    d.id = id;
    d.number = 1;
    d.capture = ended_capture(std::move(capture));
    return d;
  }
  // Checks after every outcome that the phase is idle again; otherwise the next dictation would
  // find the app still finishing. `with` swaps in another host, for instance one whose paste
  // fails.
  void run(FinishedDictation d, recordings::RecordingsHost* with = nullptr) {
    recordings::handle_dictation_result(with ? *with : *host, std::move(d));
    EXPECT_EQ(core_->state.lock()->phase, app::DictationPhase::idle);
  }
};

TEST_F(DictationResultTest, OutcomesOnTheBar) {
  // `arrange` may be empty. It gets the fixture to change the surroundings and the dictation to
  // change its flags or its probe.
  struct Case {
    const char* name;
    audio::CaptureResult capture;
    std::function<void(DictationResultTest&, FinishedDictation&)> arrange;
    Notice notice;  // none when its label is empty
    bool error_tone;
    bool failure_counted;
    bool success_counted;
    bool folder_left;
    bool pasted;
  };
  // Tone and failure count are separate: a recording that is too short sounds the tone without
  // counting as a failure, and an unreachable clipboard counts as one without the tone. The three
  // cases stopped by the gate lose their folder; from the blank answer on, which did reach the
  // server, the folder stays.
  const std::vector<Case> cases = {
      {"too short", {0.4, 0.4, 0.5f}, {}, {"info", "Zu kurz"}, true, false, false, false, false},
      {"silent microphone", {5, 3, 0.0f}, {}, {"error", "Kein Ton vom Mikrofon. Ist es stumm geschaltet oder das falsche gewählt?"},
       true, true, false, false, false},
      {"little speech", {5, 0.2, 0.5f}, {}, {"info", "Nichts gehört"}, true, false, false, false, false},
      {"blank answer", kGood,
       [](DictationResultTest& t, FinishedDictation&) { t.transcription.set_dictation({.text = " \n "}); },
       {"info", "Nichts verstanden"}, true, false, false, true, false},
      {"no accessibility", kGood,
       [](DictationResultTest&, FinishedDictation&) { platform::accessibility_sim::set_trusted(false); },
       {"info", "Text in der Zwischenablage, Strg+V fügt ein"}, false, false, true, true, false},
      {"five-minute pause", kGood, [](DictationResultTest&, FinishedDictation& d) { d.paused_finish = true; },
       {"info", "Nach 5 Minuten Pause beendet. Text in der Zwischenablage, Strg+V fügt ein"}, false, false, true, true,
       false},
      {"rewritten", kGood,
       [](DictationResultTest& t, FinishedDictation&) {
         t.transcription.set_dictation({.text = "Das ist ein Test.", .kind = "rewrite", .original = "das is n test"});
       },
       {"rewrite", "Umgeschrieben"}, false, false, true, true, true},
      // A terminal has no undo: the own wording is not offered there.
      {"rewritten in a terminal", kGood,
       [](DictationResultTest& t, FinishedDictation&) {
         // Gives the paste target the identity of a terminal while the text still goes there, so
         // the paste succeeds and just the offer changes: the notice is "info" instead of
         // "rewrite".
         platform::front_app_sim::add_application({kEditor, std::string("Gnome-terminal")});
         t.transcription.set_dictation({.text = "Das ist ein Test.", .kind = "rewrite", .original = "das is n test"});
       },
       {"info", "Umgeschrieben"}, false, false, true, true, true},
      {"formulated, nothing rewritten", kGood,
       [](DictationResultTest&, FinishedDictation& d) {
         d.formulate = true;
         // The probe found a mail field, so a rewrite was expected. The fake's plain answer brings
         // none, and the notice says so.
         d.join_probe = [] { return recordings::ProbeResult{"mail", std::nullopt}; };
       },
       {"info", "Ausformulieren ging gerade nicht. Dein Text steht da, wie gesagt."}, false, false, true, true, true},
      {"formulate switch without a probe result", kGood,
       [](DictationResultTest&, FinishedDictation& d) {
         d.formulate = true;
         // Without a probe result no rewrite could be expected, so its absence is not told.
         d.join_probe = [] { return std::optional<recordings::ProbeResult>(); };
       },
       {}, false, false, true, true, true},
      // What the clipboard held could not be kept: the paste itself went.
      {"earlier clipboard not kept", kGood,
       [](DictationResultTest&, FinishedDictation&) {
         // Something that is not text has to lie on the clipboard first, so there is an earlier
         // content to lose. The paste itself still works.
         platform::pasteboard_sim::put_other_from_elsewhere("foto.png");
         platform::pasteboard_sim::set_unkeepable(true);
       },
       {"info", "Die vorige Zwischenablage konnte nicht behalten werden."}, false, false, true, true, true},
      {"rewritten, earlier clipboard not kept", kGood,
       [](DictationResultTest& t, FinishedDictation&) {
         // Both messages share one notice. It keeps the kind "rewrite", since that is the one that
         // goes with the offer of the own wording.
         platform::pasteboard_sim::put_other_from_elsewhere("foto.png");
         platform::pasteboard_sim::set_unkeepable(true);
         t.transcription.set_dictation({.text = "Das ist ein Test.", .kind = "rewrite", .original = "das is n test"});
       },
       {"rewrite", "Umgeschrieben. Die vorige Zwischenablage konnte nicht behalten werden."}, false, false, true, true,
       true},
      {"clipboard unreachable", kGood,
       [](DictationResultTest&, FinishedDictation&) { platform::pasteboard_sim::set_unreachable(true); },
       {"error", "Einfügen ging nicht. Der Text steht im Verlauf."}, false, true, false, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // From here on the loop undoes what an earlier case may have changed, because the app, the
    // fake and the simulated desktop outlive a case. A new kind of arrangement needs its reset
    // here as well.
    shell_.clear_emitted();
    transcription.set_dictation({});
    platform::accessibility_sim::set_trusted(true);
    platform::pasteboard_sim::set_unreachable(false);
    platform::pasteboard_sim::set_unkeepable(false);
    platform::front_app_sim::reset();
    platform::front_app_sim::add_application({kEditor, std::string("org.example.editor")});
    platform::front_app_sim::set_frontmost(kEditor);
    core_->state.lock()->original.reset();  // an earlier case's offer
    // An empty object sets the counters back, so the checks can expect exactly 0 or 1 success and
    // a last error of 0.
    store::write_file(store::data_dir() / "review.json", "{}");
    fs::remove(store::data_dir() / "history.json");
    const std::size_t tones_before = tone_count();

    const std::string id = "100-" + std::to_string(++n);
    const fs::path folder = make_dictation(id);
    FinishedDictation d = finished(id, c.capture);
    // Comes after the resets and after finished(), so neither can overwrite what the case set up.
    if (c.arrange) c.arrange(*this, d);
    run(std::move(d));

    // Compares the whole list, so a second notice fails the case just as a missing one does.
    EXPECT_EQ(notices(), c.notice.label.empty() ? std::vector<Notice>{} : std::vector<Notice>{c.notice});
    if (c.error_tone) {
      // The tone may start after the task has returned, hence the wait. The count from before the
      // case is needed because tones add up over the loop.
      EXPECT_TRUE(test_support::eventually([&] { return tone_count() > tones_before; }));
    } else {
      EXPECT_EQ(tone_count(), tones_before);
    }
    EXPECT_EQ(review().last_error_at != 0, c.failure_counted);
    EXPECT_EQ(review().ok, c.success_counted ? 1u : 0u);
    EXPECT_EQ(fs::exists(folder), c.folder_left);
    // Compared without a count from before, so the resets above must also leave the list of pastes
    // empty.
    EXPECT_EQ(pasted().size(), c.pasted ? 1u : 0u);
    // The history holds every text that came, pasted or not.
    const bool text_came = c.success_counted || std::string(c.name) == "clipboard unreachable";
    // The blank answer adds no entry, although the server did answer.
    EXPECT_EQ(history().size(), text_came ? 1u : 0u);
    if (std::string(c.name) == "rewritten") {
      // The wording before the rewrite is kept in the app's state, where the offer to go back to
      // it finds it.
      const auto original = core_->state.lock()->original;
      ASSERT_TRUE(original);
      EXPECT_EQ(original->text, "das is n test");
    }
    if (std::string(c.name) == "rewritten in a terminal") {
      EXPECT_FALSE(core_->state.lock()->original);
    }
    if (std::string(c.name) == "no accessibility") {
      EXPECT_EQ(clipboard(), "Das ist ein Test.");
    }
  }
}

// With the history off a successful paste is the end of it: recording and text are gone, and the
// clipboard holds "vorher" again, as before the dictation. The success still counts.
TEST_F(DictationResultTest, PastedWithoutHistoryLeavesNothingAndPutsTheClipboardBack) {
  set_settings([](store::Settings& s) { s.history = false; });
  const fs::path folder = make_dictation("200-1");
  run(finished("200-1"));
  EXPECT_EQ(pasted(), std::vector<std::optional<std::string>>{"Das ist ein Test."});
  EXPECT_EQ(clipboard(), "vorher");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(review().ok, 1u);
  EXPECT_TRUE(notices().empty());
}

// An archive of 0 days costs the audio but not the record: meta.json stays with the text, and the
// history has its entry.
TEST_F(DictationResultTest, HistoryOnKeepsTheFolderAndAnArchiveOfZeroDropsItsAudio) {
  set_settings([](store::Settings& s) { s.archive_days = 0; });
  const fs::path folder = make_dictation("200-2");
  run(finished("200-2"));
  ASSERT_TRUE(fs::exists(folder / "meta.json"));
  EXPECT_FALSE(fs::exists(folder / "seg-00000.wav"));
  EXPECT_EQ(meta_of(folder).text, "Das ist ein Test.");
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].text, "Das ist ein Test.");
}

// While the settings stand in, nobody knows whether the person keeps a
// history: a dictation is pasted, adds nothing to history.json, and its
// record owes the entry and keeps its folder and audio, until the person's
// settings read again and add the entry or drop it.
TEST_F(DictationResultTest, WhileTheSettingsStandInTheHistoryWaitsForThem) {
  const fs::path file = store::data_dir() / "settings.json";
  const fs::path history_file = store::data_dir() / "history.json";
  // Both rounds act the same until the settings can be read; what differs is just whether the owed
  // entry is then added or dropped.
  for (const bool history_on : {false, true}) {
    SCOPED_TRACE(history_on ? "history on" : "history off");
    store::Settings mine;
    mine.history = history_on;
    mine.archive_days = 0;
    // The person's file must be written while it can be; the next line makes it unreadable.
    ASSERT_TRUE(store::write_settings(store::data_dir(), mine));
    store::UnreadableFile unreadable(file);
    {
      auto state = core_->state.lock();
      // Sets the state as it is after settings could not be read: defaults in use and the flag
      // that says so. The flag, not the default values, has to hold the history back.
      state->settings = store::default_settings();
      state->settings_stand_in = true;
    }
    const std::string id = history_on ? "250-1" : "250-2";
    const fs::path folder = make_dictation(id);
    run(finished(id));
    ASSERT_FALSE(pasted().empty());
    // The editor keeps the paste of the first round, so the second looks at the last one.
    EXPECT_EQ(pasted().back(), "Das ist ein Test.");
    EXPECT_FALSE(fs::exists(history_file));
    EXPECT_TRUE(fs::exists(folder / "seg-00000.wav"));
    EXPECT_TRUE(recordings::owes_history_entry(meta_of(folder)));

    // The same timers go through both cycles of a round, and of the optional steps just the one
    // that reads the settings again is given.
    recordings::WorkerTimers timers;
    recordings::WorkerSteps steps;
    steps.take_back_settings = [this] { app::take_back_settings(app); };
    // The first cycle tries to take the settings back and fails. Owed entry and audio must come
    // through that unchanged.
    recordings::worker_cycle(host, steps, timers);
    EXPECT_FALSE(fs::exists(history_file)) << "still unreadable";
    EXPECT_TRUE(fs::exists(folder / "seg-00000.wav"));

    unreadable.readable_again();
    // One cycle does everything: it takes the settings, settles the entry and, as they say 0 days,
    // removes the folder.
    recordings::worker_cycle(host, steps, timers);
    EXPECT_FALSE(core_->state.lock()->settings_stand_in);
    if (history_on) {
      ASSERT_EQ(history().size(), 1u);
      EXPECT_EQ(history()[0].text, "Das ist ein Test.");
    } else {
      EXPECT_FALSE(fs::exists(history_file));
    }
    EXPECT_FALSE(fs::exists(folder)) << "kept for 0 days: the clean-up came with the settings";
    // The next round starts by expecting no history file.
    fs::remove(history_file);
  }
}

// A subclass whose paste job dies on its first wait.
class DyingPasteHost : public app::AppRecordingsHost {
 public:
  using AppRecordingsHost::AppRecordingsHost;
  // Changes just the sleep of the ordinary environment. What comes before the first wait still
  // happens, so the text is on the clipboard when the job throws.
  recordings::PasteEnv paste_env() override {
    auto env = AppRecordingsHost::paste_env();
    env.sleep = [](std::chrono::milliseconds) { throw std::runtime_error("paste died"); };
    return env;
  }
};

// With no history and no paste the clipboard is the one place where the person finds the text. It
// is therefore not put back to "vorher", and the folder is kept although the history is off.
TEST_F(DictationResultTest, AFailedPasteWithoutHistoryLeavesTheTextOnTheClipboard) {
  set_settings([](store::Settings& s) { s.history = false; });
  DyingPasteHost dying(app);
  const fs::path folder = make_dictation("300-1");
  run(finished("300-1"), &dying);
  EXPECT_EQ(notices(), (std::vector<Notice>{{"error", "Einfügen ging nicht. Text in der Zwischenablage, Strg+V fügt ein"}}));
  EXPECT_EQ(clipboard(), "Das ist ein Test.");
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_NE(review().last_error_at, 0u);
}

// A capture that ended with an error is not uploaded by this task. Its record becomes pending,
// which hands it to the worker, and the person is told that the text will follow.
TEST_F(DictationResultTest, ACaptureErrorKeepsTheRecordingForTheWorker) {
  const fs::path folder = make_dictation("400-1");
  run(finished("400-1", fail("Die Aufnahme ließ sich nicht schreiben.")));
  EXPECT_EQ(notices(), (std::vector<Notice>{{"error", "Gespeichert. Der Text wird nachgeholt."}}));
  const auto meta = meta_of(folder);
  EXPECT_EQ(meta.state, recordings::RecordingState::pending);
  // The clock is simulated and stands still here, so the times can be compared exactly.
  EXPECT_EQ(meta.ended_at, static_cast<std::uint64_t>(clock_.wall_ms()));
  EXPECT_TRUE(error_tone_played());
  EXPECT_EQ(server.count("POST", std::string(kDictatePath)), 0u);

  const fs::path broken = store::recordings_dir() / "400-2";
  fs::create_directories(broken);
  // A lone brace is no readable record. The task cannot mark such a recording for later, so it
  // reports it as missing, whether the capture failed or, as in the run after it, went well.
  store::write_file(broken / "meta.json", "{");
  shell_.clear_emitted();
  run(finished("400-2", fail("Die Aufnahme ließ sich nicht schreiben.")));
  EXPECT_EQ(notices(), (std::vector<Notice>{{"error", "Aufnahme fehlt."}}));
  shell_.clear_emitted();
  run(finished("400-2"));
  EXPECT_EQ(notices(), (std::vector<Notice>{{"error", "Aufnahme fehlt."}}));
}

TEST_F(DictationResultTest, AClaimHeldByAnotherIsNotReleased) {
  make_dictation("500-1");
  // Takes the claim before the task does. The task then leaves it in place at the end, since it
  // did not take it; for 500-2 no claim exists beforehand and none is left over.
  ASSERT_TRUE(app::claim_recording(*core_, "500-1"));
  run(finished("500-1"));
  EXPECT_EQ(pasted().size(), 1u) << "the task uploads its own recording whatever the claim says";
  EXPECT_TRUE(core_->busy.is_claimed("500-1"));
  make_dictation("500-2");
  run(finished("500-2"));
  EXPECT_FALSE(core_->busy.is_claimed("500-2"));
}

// Whatever the server does, the recording stays pending with the error and the time of the next
// try in its record. Just the 400 marks it as failed; the other errors leave it to later tries.
TEST_F(DictationResultTest, ABadServerLosesNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    server::ApiError error;
    std::string notice;
    bool failed;
  };
  // Being unreachable and being too slow end alike: the 3 s delay outlasts what the client waits,
  // which gives the same connection error. The two server errors beside them keep the server's
  // message in the record, while a 500 still shows the general notice.
  const std::vector<Case> cases = {
      {"unreachable",
       [this] { core_->api = server::build_api_client("http://127.0.0.1:9"); },
       {server::ApiErrorKind::Temporary, std::string(server::kConnectionText)},
       "Gespeichert. Der Text wird nachgeholt.", false},
      {"too slow", [this] { transcription.set_delay(3s); },
       {server::ApiErrorKind::Temporary, std::string(server::kConnectionText)},
       "Gespeichert. Der Text wird nachgeholt.", false},
      {"500",
       [this] {
         transcription.replace_answer(kDictatePath, json_answer(500, R"({"message":"Serverfehler."})"));
       },
       {server::ApiErrorKind::Temporary, "Serverfehler."}, "Gespeichert. Der Text wird nachgeholt.", false},
      {"402",
       [this] {
         transcription.replace_answer(kDictatePath, json_answer(402, R"({"message":"Minuten aufgebraucht."})"));
       },
       {server::ApiErrorKind::QuotaUsedUp, "Minuten aufgebraucht."},
       "Minuten aufgebraucht. Die Aufnahme ist gespeichert.", false},
      {"400",
       [this] {
         transcription.replace_answer(kDictatePath, json_answer(400, R"({"message":"Zu lang."})"));
       },
       {server::ApiErrorKind::Refused, "Zu lang."},
       "Der Server nahm die Aufnahme nicht an. Sie ist gespeichert, siehe Verlauf.", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell_.clear_emitted();
    const std::string id = "600-" + std::to_string(++n);
    const fs::path folder = make_dictation(id);
    c.arrange();
    // Taken before the run, on a clock that moves only when told to, so next_try can be checked to
    // the millisecond.
    const std::uint64_t now = static_cast<std::uint64_t>(clock_.wall_ms());
    run(finished(id));
    EXPECT_EQ(notices(), (std::vector<Notice>{{"error", c.notice}}));
    EXPECT_TRUE(error_tone_played());
    const auto meta = meta_of(folder);
    EXPECT_EQ(meta.state, recordings::RecordingState::pending);
    EXPECT_EQ(meta.error, recordings::upload_error_text(c.error));
    EXPECT_EQ(meta.failed, c.failed);
    // The 1 stands for the first failed attempt; the wait depends on the kind of error as well.
    EXPECT_EQ(meta.next_try, now + recordings::retry_delay_ms(c.error.kind, 1));
    EXPECT_TRUE(pasted().empty());
    EXPECT_NE(review().last_error_at, 0u);
    EXPECT_GE(runtime.pending_jobs(), 1u) << "the account refresh was started";
    // Undoes each possible arrangement, whichever the case used, so that the next case starts with
    // a server that can be reached and answers at once.
    transcription.replace_answer(kDictatePath, std::nullopt);
    transcription.set_delay(0ms);
    core_->api = server::build_api_client(server.base());
  }
}

// Uses a real capture instead of a prepared result, so recording, joining, encoding and upload
// work on the same 3 s of sound.
TEST_F(DictationResultTest, ADictationFromTheSimulatedMicrophoneIsPasted) {
  namespace sm = platform::sound_machine;
  const fs::path wav = home_ / "speech.wav";
  test::write_wav(wav, test::alternating_speech(3, 16000), 16000);
  const auto mic_id = test::use_microphone_playing_once(wav, 16000, 10);

  const fs::path folder = make_dictation("700-1");
  // Removes the audio that make_dictation() put there; left in place, it would mix with the
  // recorded sound and spoil the length checked below.
  fs::remove(folder / "seg-00000.wav");
  fs::remove(folder / "segments.txt");
  audio::CaptureDeps deps;
  // Replaced by an empty holder, so the test asks nothing of the system's sleep control.
  deps.keep_awake = [] { return platform::KeepAwake{}; };
  auto capture = audio::start_capture(folder, false, deps);
  ASSERT_TRUE(capture) << capture.error();
  // Waits until the microphone has handed over its last frame, since stopping earlier would cut
  // the end off. The limit of 3000 rounds of 10 ms, about 30 s, keeps a stuck capture from hanging
  // the test.
  for (int i = 0; i < 3000 && sm::input_frames_left(mic_id) != 0u; ++i) std::this_thread::sleep_for(10ms);

  FinishedDictation d = finished("700-1");
  // Takes the place of the ended capture from finished(); the task itself has to end this one.
  d.capture = std::make_shared<audio::CaptureHandle>(*capture);
  run(std::move(d));
  // Comes before the checks, because a failed ASSERT leaves the test and would skip it.
  sm::reset();

  EXPECT_EQ(pasted(), std::vector<std::optional<std::string>>{"Das ist ein Test."});
  EXPECT_EQ(clipboard(), "vorher");
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].text, "Das ist ein Test.");
  const auto seconds = sent_audio_seconds();
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(*seconds, 3.0, 0.05);
  EXPECT_EQ(meta_of(folder).state, recordings::RecordingState::done);
}

using test_support::SmallDisk;

TEST_F(DictationResultTest, ADictationUntilTheDiskIsFullIsDeliveredOnceThereIsRoom) {
  namespace sm = platform::sound_machine;
  // Set up before anything is stored, so that settings, history and recordings all lie on the
  // small disk.
  const SmallDisk disk(store::data_dir());
  if (!disk.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte.";
  store::Settings settings;
  settings.language = "en";
  ASSERT_TRUE(store::write_settings(store::data_dir(), settings));
  ASSERT_TRUE(store::add_history_entry(store::data_dir(), "Vorher diktiert.", std::nullopt, 1));
  // Both files are kept as bytes: neither the full disk nor the later delivery may change or
  // shorten them.
  const std::string settings_before = store::read_file(store::data_dir() / "settings.json");
  const std::string history_before = store::read_file(store::data_dir() / "history.json");

  const fs::path wav = home_ / "speech.wav";
  test::write_wav(wav, test::alternating_speech(20, 16000), 16000);
  (void)test::use_microphone_playing_once(wav, 16000, 10);
  const fs::path folder = store::recordings_dir() / "800-1";
  fs::create_directories(folder);
  // Writes the record by hand, in the state of a running recording, because make_dictation() would
  // add audio of its own.
  ASSERT_TRUE(recordings::write_meta(
      folder, recordings::new_meta("800-1", recordings::RecordingKind::dictation, recordings::RecordingState::recording)));
  audio::CaptureDeps deps;
  deps.keep_awake = [] { return platform::KeepAwake{}; };
  auto started = audio::start_capture(folder, false, deps);
  ASSERT_TRUE(started) << started.error();
  const auto capture = std::make_shared<audio::CaptureHandle>(std::move(*started));
  const std::string full = "Kein Speicherplatz mehr. Die Aufnahme wurde gestoppt, alles bis hierher ist gespeichert.";
  // The capture runs on its own thread and stops by itself when it can write no more, so the test
  // asks for its status until an error appears.
  ASSERT_TRUE(test_support::eventually([&] { return audio::capture_status(*capture).error.has_value(); }, 120s));
  EXPECT_EQ(audio::capture_status(*capture).error, full);

  FinishedDictation d = finished("800-1");
  d.capture = capture;
  run(std::move(d));
  sm::reset();
  // The notice is the capture's own error, not the general promise that the text will follow,
  // because the person has to make room.
  const std::vector<Notice> told = {{"error", full}};
  EXPECT_EQ(notices(), told) << "the person is told the disk is full";

  // Room again: no restart, the worker's next pass sends it.
  ASSERT_TRUE(disk.grow());
  runtime.advance(10s);
  runtime.run_pending();
  // If no pass has sent the recording by now, the queue is run directly. Either way it must end as
  // done, from the same folder and without a new start of the app.
  if (meta_of(folder).state != recordings::RecordingState::done) {
    auto transcriber = host->make_transcriber();
    EXPECT_EQ(recordings::process_queue(folder, *transcriber), recordings::QueueResult(recordings::QueueOutcome::Finished));
  }
  EXPECT_EQ(meta_of(folder).state, recordings::RecordingState::done);
  const auto sent = sent_audio_seconds();
  ASSERT_TRUE(sent);
  double recorded = 0;
  // Adds up the segments listed in the folder. The sum, not the 20 s of the sound file, is what
  // can be expected at the server.
  for (const auto& segment : audio::read_segments(folder)) recorded += segment.seconds;
  // Without this the comparison below would also pass if nothing had been recorded and nothing
  // sent.
  EXPECT_GT(recorded, 1.0);
  EXPECT_NEAR(*sent, recorded, 0.05) << "everything that reached the disk is sent";
  EXPECT_EQ(store::read_file(store::data_dir() / "settings.json"), settings_before);
  EXPECT_EQ(store::read_file(store::data_dir() / "history.json"), history_before);
}

const Notice kPastedNotSaved{"error", "Eingefügt, aber nicht gespeichert: kein Speicherplatz mehr."};

TEST_F(DictationResultTest, AnAnswerTheDiskHasNoRoomForIsPaidOnceAndDeliveredOnceThereIsRoom) {
  const SmallDisk disk(store::data_dir());
  if (!disk.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte.";
  // Starts the worker and lets it make its first pass while there is still room, so that later
  // passes come just from moving the clock.
  recordings::run_worker(host, {});
  runtime.run_pending();

  const Notice later{"error", "Gespeichert. Der Text wird nachgeholt."};
  const Notice retried{"info", "Diktat nachgeholt, es steht im Verlauf"};
  // The notices are cleared once per case, so `told_in_the_end` repeats what was told at once and
  // adds what came later.
  struct Case {
    const char* name;
    std::optional<FakeAnswer> while_full;  // none: the text comes at once
    std::size_t sent_in_a_minute;
    bool pasted;
    std::vector<Notice> told_at_once;
    std::vector<Notice> told_in_the_end;
  };
  const std::vector<Case> cases = {
      // The text is in hand: pasted at once; once there is room its record
      // and its history entry are written without a word.
      {"answered", std::nullopt, 1, true, {kPastedNotSaved}, {kPastedNotSaved}},
      // The retry steps: again after 5 s and after 15 s more, then a minute later.
      {"server error", json_answer(500, R"({"message":"Serverfehler."})"), 3, false, {later}, {later, retried}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell_.clear_emitted();
    fs::remove(store::data_dir() / "history.json");
    // The editor keeps its pastes over the loop, so the cases compare the growth.
    const std::size_t pastes_before = pasted().size();
    std::atomic<int> requests{0};
    std::atomic<bool> room{false};
    // The disk is full from the moment the server has the dictation.
    transcription.make_dictation_with(
        [&](const RecordedRequest&) -> std::expected<FakeDictation, FakeAnswer> {
          // Fills the disk on the first request. Done earlier, the recording could not have been
          // written; done later, the answer could already have been saved.
          if (requests++ == 0) disk.fill();
          // In the first case there is no error answer, so the text comes even while the disk is
          // full.
          if (!room && c.while_full) return std::unexpected(*c.while_full);
          return FakeDictation{};
        });
    const std::string id = "900-" + std::to_string(++n);
    const fs::path folder = make_dictation(id);
    run(finished(id));
    EXPECT_EQ(notices(), c.told_at_once);
    EXPECT_EQ(pasted().size() - pastes_before, c.pasted ? 1u : 0u);

    // Twelve steps of 5 s make a minute. With a server error the requests fall at 0, 5 and 20 s,
    // which is 3, and the next is due at 80 s, outside it.
    for (int step = 0; step < 12; ++step) runtime.advance(5s);
    EXPECT_EQ(requests, static_cast<int>(c.sent_in_a_minute)) << "a minute of a full disk";
    // This is the record on the disk, still the old one. The newer one waits in memory, which is
    // what unsaved_meta looks up.
    EXPECT_EQ(meta_of(folder).state, recordings::RecordingState::pending) << "nothing could be written";
    EXPECT_TRUE(history().empty());

    // Room is made before the flag is set, so the server gives the text no sooner than it can be
    // saved.
    disk.unfill();
    room = true;
    const std::uint64_t room_at = static_cast<std::uint64_t>(clock_.wall_ms());
    for (int step = 0; step < 12 && history().empty(); ++step) runtime.advance(5s);
    ASSERT_EQ(history().size(), 1u) << "the text arrives once there is room";
    EXPECT_EQ(history()[0].text, "Das ist ein Test.");
    // An entry stamped with the time of its delivery would be at or after `room_at`.
    EXPECT_LT(history()[0].at, room_at) << "the entry has the dictation's time";
    EXPECT_EQ(meta_of(folder).state, recordings::RecordingState::done);
    EXPECT_EQ(meta_of(folder).text, "Das ist ein Test.");
    // Once written, the copy in memory must be dropped, or it could later overwrite a newer
    // record.
    EXPECT_FALSE(recordings::unsaved_meta(folder));
    const std::size_t sent = static_cast<std::size_t>(requests.load());
    // For the server error that is 3 + 1 = 4 requests. A text that had already come is written
    // from memory, so it stays at 1.
    EXPECT_EQ(sent, c.while_full ? c.sent_in_a_minute + 1 : 1u) << "an answer is never asked for again";

    // Another minute with nothing left to do shows that no later pass sends, pastes or tells
    // anything again.
    for (int step = 0; step < 12; ++step) runtime.advance(5s);
    EXPECT_EQ(static_cast<std::size_t>(requests.load()), sent);
    EXPECT_EQ(history().size(), 1u) << "delivered once";
    EXPECT_EQ(pasted().size() - pastes_before, c.pasted ? 1u : 0u) << "pasted once at most";
    EXPECT_EQ(clipboard(), "vorher") << "nothing copied later";
    EXPECT_EQ(notices(), c.told_in_the_end);
    // The handler refers to variables of this round, so it must be taken away before they go out
    // of scope.
    transcription.make_dictation_with(nullptr);
  }
}

// A text in hand on a full disk still reaches the person when it is not
// pasted, or pasted without a history: once, and never sent again.
TEST_F(DictationResultTest, ATextInHandOnAFullDiskReachesThePersonOnce) {
  const SmallDisk disk(store::data_dir());
  if (!disk.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte.";
  recordings::run_worker(host, {});
  runtime.run_pending();
  // Used for the dictation itself in one case; the worker keeps the ordinary host.
  DyingPasteHost dying(app);

  const std::string on_clipboard = "Text in der Zwischenablage, Strg+V fügt ein";
  const FakeDictation rewritten{.text = "Das ist ein Test.", .kind = "rewrite", .original = "das is n test"};
  // `clipboard` and `folder_left` go together: where the text was neither pasted nor put in a
  // history, the clipboard holds it and the folder stays.
  struct Case {
    const char* name;
    bool history;
    bool trusted;  // the paste may post keys
    bool paste_dies;
    FakeDictation answer;
    Notice told;
    bool pasted;
    std::string clipboard;  // right after the dictation
    bool folder_left;       // and its record written once there is room
  };
  // In the second case the history is off and the folder still stays, since nothing was pasted. In
  // the last one the two messages become one notice: its kind carries the offer, its words tell
  // about the disk.
  const std::vector<Case> cases = {
      // Removing the folder needs no room; the record kept in memory goes with it.
      {"history off", false, true, false, {}, kPastedNotSaved, true, "vorher", false},
      {"history off, left on the clipboard", false, false, false, {}, {"info", on_clipboard}, false,
       "Das ist ein Test.", true},
      // The history has no room either: the clipboard holds the text.
      {"paste fails", true, true, true, {}, {"error", "Einfügen ging nicht. " + on_clipboard}, false,
       "Das ist ein Test.", true},
      // The notice that carries the offer of the own wording tells it.
      {"rewritten", true, true, false, rewritten, {"rewrite", kPastedNotSaved.label}, true, "vorher", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell_.clear_emitted();
    fs::remove(store::data_dir() / "history.json");
    set_settings([&](store::Settings& s) { s.history = c.history; });
    platform::accessibility_sim::set_trusted(c.trusted);
    // An earlier case may have left the dictated text there, and a leftover would make the
    // clipboard check pass by accident.
    ASSERT_TRUE(platform::set_pasteboard_text("vorher"));
    core_->state.lock()->original.reset();
    const std::size_t pastes_before = pasted().size();
    std::atomic<int> requests{0};
    transcription.make_dictation_with([&](const RecordedRequest&) -> std::expected<FakeDictation, FakeAnswer> {
      // The recording is complete on the disk by then, so what lacks room is just what follows
      // from the answer.
      if (requests++ == 0) disk.fill();
      return c.answer;
    });
    const std::string id = "910-" + std::to_string(++n);
    const fs::path folder = make_dictation(id);
    run(finished(id), c.paste_dies ? &dying : nullptr);
    EXPECT_EQ(notices(), std::vector<Notice>{c.told});
    EXPECT_EQ(pasted().size() - pastes_before, c.pasted ? 1u : 0u);
    EXPECT_EQ(clipboard(), c.clipboard);
    EXPECT_EQ(fs::exists(folder), c.folder_left);
    // A record waits in memory exactly where its folder is kept; it would otherwise bring back a
    // folder that was removed.
    EXPECT_EQ(recordings::unsaved_meta(folder).has_value(), c.folder_left);
    if (c.answer.original) {
      // The offer lives in memory, so the full disk does not cost the person the own wording.
      const auto original = core_->state.lock()->original;
      ASSERT_TRUE(original);
      EXPECT_EQ(original->text, c.answer.original);
    }

    // Gives the worker 15 s of passes on the full disk before there is room, then a minute to
    // write what it owes.
    for (int step = 0; step < 3; ++step) runtime.advance(5s);
    disk.unfill();
    for (int step = 0; step < 12; ++step) runtime.advance(5s);
    // The text is already in hand, so neither the failed writes nor the room made later may cause
    // a second request.
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(recordings::unsaved_meta(folder));
    if (c.folder_left) {
      EXPECT_EQ(meta_of(folder).state, recordings::RecordingState::done);
      EXPECT_EQ(meta_of(folder).text, "Das ist ein Test.");
    } else {
      EXPECT_FALSE(fs::exists(folder));
    }
    // With the history on, the entry comes late but once, also after the failed paste. With it
    // off, the delay must not add one.
    EXPECT_EQ(history().size(), c.history ? 1u : 0u);
    EXPECT_EQ(pasted().size() - pastes_before, c.pasted ? 1u : 0u);
    EXPECT_EQ(notices(), std::vector<Notice>{c.told}) << "nothing told twice";
    // As above, the handler holds references to this round's variables.
    transcription.make_dictation_with(nullptr);
  }
}

}  // namespace
}  // namespace plappino::test
