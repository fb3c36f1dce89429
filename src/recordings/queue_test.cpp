/*
 * Runs the queue against real recording folders in a temporary root, with a scripted transcriber
 * in place of the server and a fake clock for the retry times. A test writes a record and audio
 * segments, scripts errors or a hook, and calls process_queue. It then compares the returned
 * outcome, the requests the transcriber noted and the record left in `meta.json` or kept in
 * memory. A full disk is staged by putting a directory where a file belongs or by making the
 * rename fail. The queue itself does not look at next_try, so a test can call it again without
 * moving the clock.
 */
#include "recordings/queue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "audio/segment_index.h"
#include "audio/wav.h"
#include "platform/converter.h"
#include "recordings/recordings_store.h"
#include "recordings/test_recordings.h"
#include "recordings/unsaved_meta.h"
#include "recordings/upload_errors.h"
#include "store/record_store.h"
#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

namespace fs = std::filesystem;
using server::ApiError;
using server::ApiErrorKind;

// One meeting request with the length of its audio. That length includes the repeated segment, so
// request.overlap_seconds is a part of seconds and not an addition to it.
struct SentBatch {
  BatchRequest request;
  double seconds;
};

// Answers as scripted and keeps what it was sent.
class FakeTranscriber final : public Transcriber {
 public:
  // Notes the audio before it looks at the scripted errors, so `dictated` counts failed requests
  // too. A test can therefore prove that a refused dictation was sent once and not again.
  std::expected<DictationAnswer, ApiError> dictate(const UploadAudio& audio, const Meta&) override {
    if (on_request) on_request();
    dictated.push_back(audio.seconds);
    if (errors.empty()) return DictationAnswer{{}, "Hallo Welt", original};
    // Errors are used up from the front, one per request. Once the list is empty the next request
    // succeeds, which is how a test scripts a failure followed by a success.
    auto error = errors.front();
    errors.erase(errors.begin());
    return std::unexpected(error);
  }
  // Shares the error list with dictate, and also notes the batch before it fails. A success
  // returns times relative to the uploaded audio, which the queue has to shift to the meeting's
  // time.
  std::expected<std::vector<server::Seg>, ApiError> transcribe_meeting(const UploadAudio& audio,
                                                                       const BatchRequest& request) override {
    if (on_request) on_request();
    batches.push_back({request, audio.seconds});
    if (!errors.empty()) {
      auto error = errors.front();
      errors.erase(errors.begin());
      return std::unexpected(error);
    }
    // The server names its speaker anew in every batch; the repeated first
    // segment carries the last batch's speaker, a new sentence ends the batch.
    const std::string speaker = "S" + std::to_string(request.batch);
    std::vector<server::Seg> segs;
    // Batch 0 has no overlap and so gets one line only. In a later batch this line covers exactly
    // the repeated segment: with an overlap of 1.09 s it runs from 0 to 1.09, and the queue must
    // use it to match speakers without storing its text a second time.
    if (request.overlap_seconds > 0) segs.push_back({speaker, 0, request.overlap_seconds, "Wiederholung"});
    // The sentence lies in the last 0.6 s of the audio, clear of the overlap as long as the newly
    // sent audio is longer than that. For 12.54 s of audio it runs from 11.94 to 12.34.
    segs.push_back({speaker, audio.seconds - 0.6, audio.seconds - 0.2, "Satz " + std::to_string(request.batch)});
    return segs;
  }
  // Does not consult `errors`, so minutes succeed whenever they are asked for. It keeps the
  // transcript and the requested template, so that a test can check what was sent and that minutes
  // were asked for only once.
  std::expected<Summary, ApiError> summarize(std::string transcript, const std::string&, const std::string&,
                                             const std::optional<std::string>&,
                                             const std::optional<std::string>& template_name) override {
    if (on_request) on_request();
    summaries.push_back(transcript);
    asked_templates.push_back(template_name);
    Summary s;
    s.title = "Runde";
    s.template_ = answer_template;
    return s;
  }
  // The queue asks for this template only if the record has none of its own.
  std::optional<std::string> minutes_template() const override { return team_template; }

  // Runs as a request arrives, before it is answered.
  std::function<void()> on_request;
  std::vector<double> dictated;
  std::vector<SentBatch> batches;
  std::vector<std::string> summaries;
  std::vector<std::optional<std::string>> asked_templates;
  // Answers dictations and meeting batches with failures, oldest first; empty means success.
  std::vector<ApiError> errors;
  std::optional<std::string> original;
  std::optional<std::string> team_template = "team";
  // Empty stands for an answer that names no template, in which case the queue stores the one it
  // asked for.
  std::string answer_template;
};

// Each test gets a fresh root, clock and transcriber, so notes and scripted errors do not carry
// over from one test to the next.
class QueueTest : public ::testing::Test {
 protected:
  // The folder is named after the record's id, so a second record with the same id in one test
  // would overwrite the first.
  fs::path make(const Meta& meta) {
    const fs::path folder = root_ / meta.id;
    fs::create_directories(folder);
    EXPECT_TRUE(write_meta(folder, meta));
    return folder;
  }
  // Reads the file alone and not a record kept in memory. value() throws if there is no readable
  // record, so a test that blocks `meta.json` must unblock it before calling this.
  Meta meta_of(const fs::path& folder) { return read_meta(folder).value(); }

  // Segment i lasts 1 s + i * 10 ms.
  static std::uint64_t samples_of(std::uint32_t i) { return 16000 + 160ull * i; }
  // At 16000 samples a second, segment 9 lasts 1.09 s. No two segments are equally long, so a
  // batch that starts or ends one segment off gives a different sum and fails the test.
  static double seconds_of(std::uint32_t i) { return static_cast<double>(samples_of(i)) / 16000.0; }

  store::TestFolder root_;
  ScopedFakeClock clock_;
  FakeTranscriber transcriber;
};

// With 25 segments and the meeting still running, two full batches go out and the remaining five
// wait, because a short batch is due only after the end. The marker then turns the record to
// pending, which releases the rest and the minutes.
TEST_F(QueueTest, MeetingSendsBatchesOfTenWithOverlapThenMinutesAfterItsEnd) {
  const fs::path folder = make(new_meta("m1", RecordingKind::meeting, RecordingState::recording));
  for (std::uint32_t i = 0; i < 25; ++i) add_segment(folder, i, samples_of(i));

  EXPECT_EQ(process_queue(folder, transcriber), QueueResult(QueueOutcome::Idle));
  ASSERT_EQ(transcriber.batches.size(), 2u);
  // Batch 1 starts at segment 9, one before the first new one, so the nine segments before it
  // (9.36 s) are its offset in the meeting. Batch 0 is 10.45 s long; batch 1 spans segments 9 to
  // 19, which is 21.9 - 9.36 = 12.54 s.
  double first_nine = 0;
  for (std::uint32_t i = 0; i < 9; ++i) first_nine += seconds_of(i);
  double first_twenty = first_nine + seconds_of(9);
  for (std::uint32_t i = 10; i < 20; ++i) first_twenty += seconds_of(i);
  EXPECT_EQ(transcriber.batches[0].request.batch, 0u);
  EXPECT_EQ(transcriber.batches[0].request.overlap_seconds, 0.0);
  EXPECT_NEAR(transcriber.batches[0].seconds, first_nine + seconds_of(9), 1e-9);
  EXPECT_EQ(transcriber.batches[1].request.batch, 1u);
  EXPECT_NEAR(transcriber.batches[1].request.overlap_seconds, seconds_of(9), 1e-9);
  EXPECT_NEAR(transcriber.batches[1].seconds, first_twenty - first_nine, 1e-9);
  Meta meta = meta_of(folder);
  EXPECT_EQ(meta.transcribed, 20u);
  ASSERT_EQ(meta.lines.size(), 2u);
  // The second batch's line at the meeting's time, under the first batch's label.
  EXPECT_NEAR(meta.lines[1].start, first_twenty - 0.6, 1e-9);
  // The fake called this speaker "S1" in batch 1 and "S0" in batch 0. The line spoken in the
  // repeated segment ties the two together, so no second speaker appears.
  EXPECT_EQ(meta.lines[1].speaker, "Sprecher 1");
  EXPECT_EQ(meta.state, RecordingState::recording);
  EXPECT_FALSE(fs::exists(folder / "tmp"));

  add_segment(folder, 25, samples_of(25));
  add_segment(folder, 26, samples_of(26));
  store::write_file(folder / "ended", "+1700000000123\n");
  transcriber.answer_template = "";
  EXPECT_EQ(process_queue(folder, transcriber), QueueResult(QueueOutcome::Finished));
  ASSERT_EQ(transcriber.batches.size(), 3u);
  // The number comes from the segments already done, 20 / 10 = 2, although this batch has only
  // seven new segments.
  EXPECT_EQ(transcriber.batches[2].request.batch, 2u);
  meta = meta_of(folder);
  EXPECT_EQ(meta.state, RecordingState::done);
  EXPECT_EQ(meta.ended_at, 1700000000123u);
  EXPECT_EQ(meta.transcribed, 27u);
  EXPECT_EQ(transcriber.summaries, std::vector<std::string>{"Sprecher 1: Satz 0 Satz 1 Satz 2"});
  EXPECT_EQ(meta.template_, "team");  // an empty template in the answer keeps the one asked for
  EXPECT_EQ(meta.summary->title, "Runde");
  EXPECT_EQ(meta.speakers, 1u);

  // Done: the same answer again, nothing written.
  const auto before = fs::last_write_time(folder / "meta.json");
  EXPECT_EQ(process_queue(folder, transcriber), QueueResult(QueueOutcome::Finished));
  EXPECT_EQ(fs::last_write_time(folder / "meta.json"), before);
}

// Two choices of template meet here: the record's own goes before the team's when asking, and the
// one named in the answer replaces both in the record. The second meeting has no segments and so
// no lines, and is done without a request.
TEST_F(QueueTest, MinutesTemplateOfTheAnswerWinsAndAnEmptyMeetingNeedsNoRequest) {
  Meta m = new_meta("m2", RecordingKind::meeting, RecordingState::pending);
  m.template_ = "eigenes";
  const fs::path folder = make(m);
  add_segment(folder, 0, 16000);
  transcriber.answer_template = "server";
  EXPECT_EQ(process_queue(folder, transcriber), QueueResult(QueueOutcome::Finished));
  EXPECT_EQ(transcriber.asked_templates, std::vector<std::optional<std::string>>{"eigenes"});
  EXPECT_EQ(meta_of(folder).template_, "server");

  const fs::path empty = make(new_meta("m3", RecordingKind::meeting, RecordingState::recording));
  store::write_file(empty / "ended", "");
  EXPECT_EQ(process_queue(empty, transcriber), QueueResult(QueueOutcome::Finished));
  EXPECT_EQ(meta_of(empty).state, RecordingState::done);
  // An empty marker still ends the meeting, but holds no time, so the current time is taken. The
  // fake clock stands still, which makes the exact comparison possible.
  EXPECT_EQ(meta_of(empty).ended_at, static_cast<std::uint64_t>(clock_->wall_ms()));
  EXPECT_EQ(transcriber.summaries.size(), 1u);
}

// A number must fit 64 bits: the largest one, 18446744073709551615, is read, while thirty digits
// overflow and give none instead of a wrapped value. A sign without digits gives none as well.
TEST_F(QueueTest, EndedMarkerTexts) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  for (const auto& c : std::vector<Case>{{"+1700000000123", 1700000000123},
                                         {" 42\n", 42},
                                         {"", std::nullopt},
                                         {"+", std::nullopt},
                                         {"-", std::nullopt},
                                         {"-5", std::nullopt},
                                         {"12ab", std::nullopt},
                                         {"123456789012345678901234567890", std::nullopt},
                                         {"18446744073709551615", 18446744073709551615ull}}) {
    EXPECT_EQ(parse_ended_marker(c.text), c.value) << c.text;
  }
}

// Both segments go up in one request: 16000 and 8000 samples make 1.5 s. The context must be gone
// from the stored record once the answer is in.
TEST_F(QueueTest, DictationGetsItsTextAndLosesItsContext) {
  Meta m = new_meta("d1", RecordingKind::dictation, RecordingState::pending);
  m.context = ContextFile{"mail", "Auswahl", true, "formal"};
  const fs::path folder = make(m);
  add_segment(folder, 0, 16000);
  add_segment(folder, 1, 8000);
  transcriber.original = "hallo welt";
  EXPECT_EQ(process_queue(folder, transcriber), QueueResult(QueueOutcome::Finished));
  EXPECT_EQ(transcriber.dictated, std::vector<double>{1.5});
  const Meta meta = meta_of(folder);
  EXPECT_EQ(meta.text, "Hallo Welt");
  EXPECT_EQ(meta.original, "hallo welt");
  EXPECT_EQ(meta.context, std::nullopt);
  EXPECT_EQ(meta.state, RecordingState::done);
}

// The queue must settle the segment files before it counts them, or the unlisted audio would be
// left out of the upload. It does so only for recordings that have ended, since a running capture
// still writes to its open part.
TEST_F(QueueTest, AnEndedRecordingSendsWhatAFullDiskLeftOpenOrUnlisted) {
  // What a capture stopped by a full disk leaves: a closed part whose line
  // never reached segments.txt, and a last part never closed.
  const fs::path dictation = make(new_meta("d1", RecordingKind::dictation, RecordingState::pending));
  add_segment(dictation, 0, 16000);
  add_segment(dictation, 1, 8000);
  // Replaces the index by one that lists only segment 0, so the file of segment 1 is there without
  // a line.
  store::write_file(dictation / audio::kSegmentIndexFile, audio::segment_line(0, 16000));
  add_open_part(dictation, 2, 4000);
  EXPECT_EQ(process_queue(dictation, transcriber), QueueResult(QueueOutcome::Finished));
  // 1 s listed, 0.5 s unlisted and 0.25 s still open: 1.75 s shows that all three parts were sent.
  EXPECT_EQ(transcriber.dictated, std::vector<double>{1.75});

  const fs::path meeting = make(new_meta("m1", RecordingKind::meeting, RecordingState::pending));
  add_segment(meeting, 0, 16000);
  add_open_part(meeting, 1, 16000);
  EXPECT_EQ(process_queue(meeting, transcriber), QueueResult(QueueOutcome::Finished));
  ASSERT_EQ(transcriber.batches.size(), 1u);
  EXPECT_DOUBLE_EQ(transcriber.batches[0].seconds, 2.0);

  // A meeting still recording keeps its open part to itself.
  const fs::path recording = make(new_meta("m2", RecordingKind::meeting, RecordingState::recording));
  add_open_part(recording, 0, 16000);
  (void)process_queue(recording, transcriber);
  EXPECT_TRUE(fs::exists(audio::segment_path(recording, 0, ".part.wav")));
}

// Only Refused marks the record as failed; the other kinds leave it to be tried again. State stays
// pending in every case, so `failed` is what tells a refused recording from a waiting one.
TEST_F(QueueTest, FailuresAreStoredWithTheirRetryTime) {
  struct Case {
    ApiError error;
    std::uint64_t delay;
    bool failed;
  };
  const std::vector<Case> cases = {
      {{ApiErrorKind::Temporary, "Keine Verbindung zum Plappino-Server."}, 5'000, false},
      {{ApiErrorKind::QuotaUsedUp, "Alle."}, 3'600'000, false},
      {{ApiErrorKind::NotSupported, ""}, 3'600'000, false},
      {{ApiErrorKind::SignInAgain, ""}, 3'600'000, false},
      {{ApiErrorKind::Refused, "Nein."}, 5'000, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new folder for each case keeps attempts at 1; the delay of a temporary failure depends on
    // that count.
    const fs::path folder = make(new_meta("d" + std::to_string(++n), RecordingKind::dictation, RecordingState::pending));
    add_segment(folder, 0, 16000);
    transcriber.errors = {c.error};
    EXPECT_EQ(process_queue(folder, transcriber), QueueResult(std::unexpected(c.error)));
    const Meta meta = meta_of(folder);
    EXPECT_EQ(meta.attempts, 1u);
    EXPECT_EQ(meta.error, upload_error_text(c.error));
    EXPECT_EQ(meta.failed, c.failed);
    EXPECT_EQ(meta.next_try, static_cast<std::uint64_t>(clock_->wall_ms()) + c.delay);
    EXPECT_EQ(meta.state, RecordingState::pending);
  }
}

// The delay grows with the attempts stored in the record and stays at 900 s from the fifth failure
// on. The success at the end must reset the count, or a later failure would start with a long
// wait.
TEST_F(QueueTest, TemporaryFailuresInARowWaitLongerAndSuccessClearsThem) {
  const fs::path folder = make(new_meta("d1", RecordingKind::dictation, RecordingState::pending));
  add_segment(folder, 0, 16000);
  const ApiError down{ApiErrorKind::Temporary, "Keine Verbindung zum Plappino-Server."};
  for (std::uint64_t delay : {5'000, 15'000, 60'000, 300'000, 900'000, 900'000}) {
    transcriber.errors = {down};
    const std::uint64_t now = static_cast<std::uint64_t>(clock_->wall_ms());
    EXPECT_FALSE(process_queue(folder, transcriber));
    EXPECT_EQ(meta_of(folder).next_try, now + delay);
    // Moves the clock to the moment the retry is due, so the next pass also shows that the delay
    // is counted from the latest attempt and not from the first.
    clock_->advance_ms(delay);
  }
  EXPECT_EQ(process_queue(folder, transcriber), QueueResult(QueueOutcome::Finished));
  const Meta meta = meta_of(folder);
  EXPECT_EQ(meta.attempts, 0u);
  EXPECT_EQ(meta.next_try, 0u);
  EXPECT_EQ(meta.error, std::nullopt);
}

// Retry now clears the wait of a refused recording too, because it skips only records that are
// done or have no wait. `failed` survives that, and the queue returns Idle on it before sending
// anything.
TEST_F(QueueTest, RefusedStaysAloneEvenAfterRetryNow) {
  const fs::path folder = make(new_meta("d1", RecordingKind::dictation, RecordingState::pending));
  add_segment(folder, 0, 16000);
  transcriber.errors = {{ApiErrorKind::Refused, "Nein."}};
  EXPECT_FALSE(process_queue(folder, transcriber));
  Notifier wake;
  retry_pending_now(root_.path(), wake);
  EXPECT_TRUE(wake.try_take());
  Meta meta = meta_of(folder);
  EXPECT_EQ(meta.next_try, 0u);
  EXPECT_TRUE(meta.failed);
  EXPECT_EQ(meta.attempts, 1u);
  EXPECT_EQ(process_queue(folder, transcriber), QueueResult(QueueOutcome::Idle));
  EXPECT_EQ(transcriber.dictated.size(), 1u);
}

// A kept record is newer than the file, so it decides whether the recording still waits. If it can
// be written, it replaces the file and is no longer kept; if it is already done, both are left as
// they are.
TEST_F(QueueTest, RetryNowMakesWaitingRecordsDueAndAKeptRecordIsTheirState) {
  const auto waiting = [](RecordingState state, std::uint32_t attempts) {
    Meta m = new_meta("1-a", RecordingKind::dictation, state);
    m.attempts = attempts;
    m.next_try = 99;
    m.error = "Später.";
    return m;
  };
  Meta answered = new_meta("1-a", RecordingKind::dictation, RecordingState::done);
  answered.text = "Bezahlt.";
  struct Case {
    const char* name;
    Meta file;
    std::optional<Meta> kept;  // kept for want of room, over the file
    std::uint64_t next_try;    // in the file afterwards
    std::uint32_t attempts;
    bool still_kept;
  };
  const std::vector<Case> cases = {
      {"waiting", waiting(RecordingState::pending, 2), std::nullopt, 0, 2, false},
      {"done", waiting(RecordingState::done, 2), std::nullopt, 99, 2, false},
      {"kept waiting over an older file", new_meta("1-a", RecordingKind::dictation, RecordingState::pending),
       waiting(RecordingState::pending, 3), 0, 3, false},
      // Its answer is paid: never made due again by the file's retry time.
      {"kept answered over a waiting file", waiting(RecordingState::pending, 2), answered, 99, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate root for each case, since retry_pending_now goes through every recording it finds
    // below the root.
    const store::TestFolder recordings;
    const fs::path folder = add_recording(recordings.path(), c.file);
    if (c.kept) keep_as_unsaved(folder, *c.kept);
    Notifier wake;
    retry_pending_now(recordings.path(), wake);
    // The worker is woken even if no record was changed, as in the two cases that are done.
    EXPECT_TRUE(wake.try_take());
    EXPECT_EQ(meta_of(folder).next_try, c.next_try);
    EXPECT_EQ(meta_of(folder).attempts, c.attempts);
    EXPECT_EQ(meta_of(folder).error, "Später.") << "the error stays until the upload";
    EXPECT_EQ(unsaved_meta(folder), c.still_kept ? c.kept : std::nullopt);
  }
}

// The audio is converted before anything is sent, so the failure comes back like a server error
// while the transcriber sees no request.
TEST_F(QueueTest, ConverterFailureIsTemporaryAndLeavesNoTemporaryFiles) {
  const fs::path folder = make(new_meta("d1", RecordingKind::dictation, RecordingState::pending));
  add_segment(folder, 0, 16000);
  platform::ScopedFailingConverter failing;
  EXPECT_EQ(process_queue(folder, transcriber),
            QueueResult(std::unexpected(ApiError{ApiErrorKind::Temporary, "Aufnahme ließ sich nicht umwandeln."})));
  EXPECT_FALSE(fs::exists(folder / "tmp"));
  EXPECT_TRUE(transcriber.dictated.empty());
}

// A directory in the place of `meta.json` keeps the record from being
// replaced, as a full disk does.
void block_meta(const fs::path& folder) {
  // The hook calls this on each request, so it must also work when the directory is already in
  // place; only a regular file is removed.
  if (fs::is_regular_file(folder / "meta.json")) fs::remove(folder / "meta.json");
  fs::create_directories(folder / "meta.json" / "voll");
}
// The directory is not empty, so it takes remove_all to clear it.
void unblock_meta(const fs::path& folder) { fs::remove_all(folder / "meta.json"); }

// If the record cannot be written, this error replaces the step's own result, be it progress,
// success or another failure. It also ends the loop in process_queue, so each call makes a single
// step.
const QueueResult kUnsaved = std::unexpected(server::temporary_error(server::kSaveFailedText));

// Fifteen segments make one full batch and one with five new segments. Each answer goes into the
// kept record, and the next call starts from that, so no request is repeated while the disk is
// full.
TEST_F(QueueTest, AnswersTheDiskHasNoRoomForAreKeptAndNeverAskedForAgain) {
  const fs::path folder = make(new_meta("m1", RecordingKind::meeting, RecordingState::pending));
  for (std::uint32_t i = 0; i < 15; ++i) add_segment(folder, i, samples_of(i));
  // Blocking only when a request arrives lets the first step still read its record from the file.
  transcriber.on_request = [&] { block_meta(folder); };
  // Each call goes on from what the last one kept: batch 0, batch 1, the
  // minutes, and then there is only the record left to write.
  for (int call = 0; call < 4; ++call) EXPECT_EQ(process_queue(folder, transcriber), kUnsaved) << call;
  EXPECT_EQ(transcriber.batches.size(), 2u);
  EXPECT_EQ(transcriber.summaries.size(), 1u);
  ASSERT_TRUE(unsaved_meta(folder));
  EXPECT_EQ(unsaved_meta(folder)->state, RecordingState::done);

  unblock_meta(folder);
  // The kept record is already done, so this call only writes it and reports Finished; the request
  // counts below stay the same.
  EXPECT_EQ(process_queue(folder, transcriber), QueueResult(QueueOutcome::Finished));
  const Meta meta = meta_of(folder);
  EXPECT_EQ(meta.state, RecordingState::done);
  EXPECT_EQ(meta.transcribed, 15u);
  EXPECT_EQ(meta.lines.size(), 2u);
  EXPECT_EQ(meta.summary->title, "Runde");
  EXPECT_FALSE(unsaved_meta(folder));
  EXPECT_EQ(transcriber.batches.size(), 2u);
  EXPECT_EQ(transcriber.summaries.size(), 1u);
}

// The caller gets the save error, but the kept record holds the upload's own error, count and
// retry time. Without that the recording would look as if it had never been tried.
TEST_F(QueueTest, AFailureTheDiskHasNoRoomForKeepsItsRetryTime) {
  const fs::path folder = make(new_meta("d1", RecordingKind::dictation, RecordingState::pending));
  add_segment(folder, 0, 16000);
  const ApiError down{ApiErrorKind::Temporary, "Keine Verbindung zum Plappino-Server."};
  transcriber.errors = {down};
  transcriber.on_request = [&] { block_meta(folder); };
  const std::uint64_t now = static_cast<std::uint64_t>(clock_->wall_ms());
  EXPECT_EQ(process_queue(folder, transcriber), kUnsaved);
  auto kept = unsaved_meta(folder);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->attempts, 1u);
  EXPECT_EQ(kept->next_try, now + 5'000);
  EXPECT_EQ(kept->error, upload_error_text(down));

  unblock_meta(folder);
  // Otherwise the next request would block `meta.json` again and its answer could not be written.
  transcriber.on_request = nullptr;
  EXPECT_EQ(process_queue(folder, transcriber), QueueResult(QueueOutcome::Finished));
  EXPECT_EQ(meta_of(folder).text, "Hallo Welt");
  EXPECT_FALSE(unsaved_meta(folder));
}

// A directory in the place of `segments.txt` keeps every line from it, as a
// full disk does with the first one.
void block_index(const fs::path& folder) { fs::create_directories(folder / audio::kSegmentIndexFile / "voll"); }
void unblock_index(const fs::path& folder) { fs::remove_all(folder / audio::kSegmentIndexFile); }

// While this lives, no record in `folder` can be replaced, as on a full
// disk, and the one there is still read.
class RecordWritesFail {
 public:
  // Removing the temporary file just before the rename leaves nothing to move, so the write fails
  // and the old `meta.json` stays. Unlike block_meta this keeps the record readable. Writes in
  // other folders go through.
  explicit RecordWritesFail(const fs::path& folder) {
    store::set_before_rename_hook([folder](const fs::path& temp) {
      if (temp.parent_path() == folder) fs::remove(temp);
    });
  }
  ~RecordWritesFail() { store::set_before_rename_hook(nullptr); }
  // A copy would clear the hook when it is destroyed, while the first object still relies on it.
  RecordWritesFail(const RecordWritesFail&) = delete;
  RecordWritesFail& operator=(const RecordWritesFail&) = delete;
};

// While the index cannot be written, the queue sees no segments. Taken at face value, the meeting
// would be complete without audio and be marked done, so settling has to fail the step first. Once
// the index is free, both parts must arrive in one upload.
TEST_F(QueueTest, AudioThatCannotBeListedYetIsWaitedForAndThenSentWhole) {
  struct Case {
    const char* name;
    RecordingKind kind;
    bool record_full;  // the record cannot be written either
  };
  const ApiError not_listed{ApiErrorKind::Temporary, std::string(server::kSaveFailedText)};
  int n = 0;
  for (const auto& c : {Case{"dictation", RecordingKind::dictation, false},
                        Case{"meeting", RecordingKind::meeting, false},
                        Case{"meeting, record full too", RecordingKind::meeting, true}}) {
    SCOPED_TRACE(c.name);
    // A transcriber of its own for each case, so the empty lists and the counts below speak for
    // this case alone.
    FakeTranscriber fake;
    const fs::path folder = make(new_meta("r" + std::to_string(++n), c.kind, RecordingState::pending));
    // A closed part and the open last one, neither listed.
    add_segment(folder, 0, 16000);
    fs::remove(folder / audio::kSegmentIndexFile);
    add_open_part(folder, 1, 8000);
    block_index(folder);
    // Optional, so that the write block can be lifted in the middle of the case, before the call
    // that is expected to succeed.
    std::optional<RecordWritesFail> full;
    if (c.record_full) full.emplace(folder);

    for (int call = 0; call < 3; ++call)
      EXPECT_EQ(process_queue(folder, fake), QueueResult(std::unexpected(c.record_full ? kUnsaved.error() : not_listed)));
    EXPECT_TRUE(fake.dictated.empty());
    EXPECT_TRUE(fake.batches.empty());
    EXPECT_TRUE(fake.summaries.empty());
    // Neither written nor kept: a record that ends the recording.
    const Meta waiting = current_meta(folder).value();
    EXPECT_EQ(waiting.state, RecordingState::pending);
    EXPECT_EQ(waiting.attempts, 3u);
    EXPECT_EQ(waiting.error, upload_error_text(not_listed));
    EXPECT_EQ(unsaved_meta(folder).has_value(), c.record_full);

    unblock_index(folder);
    full.reset();
    EXPECT_EQ(process_queue(folder, fake), QueueResult(QueueOutcome::Finished));
    EXPECT_EQ(meta_of(folder).state, RecordingState::done);
    EXPECT_EQ(meta_of(folder).attempts, 0u);
    EXPECT_FALSE(unsaved_meta(folder));
    if (c.kind == RecordingKind::dictation) {
      EXPECT_EQ(fake.dictated, std::vector<double>{1.5});
    } else {
      ASSERT_EQ(fake.batches.size(), 1u);
      EXPECT_DOUBLE_EQ(fake.batches[0].seconds, 1.5);
      EXPECT_EQ(fake.summaries.size(), 1u);
    }
  }
}

// Three ways to have nothing to send. A record that cannot be read must not be overwritten, as
// that would destroy what is left of it.
TEST_F(QueueTest, UnreadableDiscardedOrStillRecordingIsIdle) {
  const fs::path broken = root_ / "broken";
  fs::create_directories(broken);
  store::write_file(broken / "meta.json", "{");
  EXPECT_EQ(process_queue(broken, transcriber), QueueResult(QueueOutcome::Idle));
  EXPECT_EQ(store::read_file(broken / "meta.json"), "{");

  const fs::path discarded = make(new_meta("x", RecordingKind::dictation, RecordingState::pending));
  mark_discarded(discarded);
  EXPECT_EQ(process_queue(discarded, transcriber), QueueResult(QueueOutcome::Idle));

  Meta m = new_meta("r", RecordingKind::dictation, RecordingState::recording);
  m.attempts = 3;
  m.next_try = 5;
  m.error = "alt";
  const fs::path recording = make(m);
  EXPECT_EQ(process_queue(recording, transcriber), QueueResult(QueueOutcome::Idle));
  // An idle step counts as a success, so it clears an old error and its retry state; the record
  // differs from the one read and is written once.
  EXPECT_EQ(meta_of(recording).attempts, 0u);
  EXPECT_EQ(meta_of(recording).error, std::nullopt);
  // A second idle step has nothing to change and leaves the file alone.
  const auto before = fs::last_write_time(recording / "meta.json");
  // Set back by an hour, so that a rewrite would show clearly even if the file system keeps coarse
  // times.
  fs::last_write_time(recording / "meta.json", before - std::chrono::hours(1));
  EXPECT_EQ(process_queue(recording, transcriber), QueueResult(QueueOutcome::Idle));
  EXPECT_EQ(fs::last_write_time(recording / "meta.json"), before - std::chrono::hours(1));
  EXPECT_TRUE(transcriber.dictated.empty());
}

}  // namespace
}  // namespace plappino::recordings
