// Dictations whose text came while the disk had room for their record but
// not for the history's rewrite: what the bar says, and that each entry
// reaches the history once, at the place of its time, after a restart
// too, and never after the person cleared the history.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "audio/capture.h"
#include "recordings/dictation_result.h"
#include "recordings/owed_history.h"
#include "recordings/pipeline_fixture.h"
#include "recordings/unsaved_meta.h"
#include "recordings/worker.h"
#include "store/test_unreadable.h"
#include "support/small_disk.h"
#include "support/test_program_child.h"

namespace plappino::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::SmallDisk;

constexpr std::uint64_t kEarlierEntries = 80;
// The worker's passes until the history is tried again after a failure
// that no write of the program's since tells of.
constexpr std::uint64_t kPassesUntilRetry =
    recordings::OwedHistoryRetry::kRetryAfterMs / static_cast<std::uint64_t>(recordings::kWorkerPause.count());
const Notice kNotInHistory{"error", "Eingefügt, aber nicht im Verlauf gespeichert: kein Speicherplatz mehr."};

constexpr const char* kClearChildMark = "PLAPPINO_CLEAR_CHILD";

// Runs only inside the child `clear_in_a_run_that_ends_at_once` starts:
// clears the history and ends at once, the clear's failure text on
// standard error, where the test framework writes nothing of its own.
TEST(OwedHistoryClearChild, ClearsTheHistoryAndEnds) {
  if (std::getenv(kClearChildMark) == nullptr) GTEST_SKIP() << "runs as the child of OwedHistoryTest's clears";
  const fs::path folders[] = {store::recordings_dir()};
  const auto cleared = recordings::clear_history_and_owed(store::data_dir(), folders);
  if (!cleared) std::fwrite(cleared.error().data(), 1, cleared.error().size(), stderr);
  std::fflush(stderr);
  std::_Exit(cleared ? 0 : 1);
}

class OwedHistoryTest : public PipelineTest {
 protected:
  OwedHistoryTest() {
    if (!disk_.mounted()) return;
    // A history of ~80 kB, newest first: its rewrite needs as much again.
    std::string list = "[";
    for (std::uint64_t at = kEarlierEntries; at >= 1; --at)
      list += (at < kEarlierEntries ? "," : "") + std::string(R"({"at":)") + std::to_string(at) + R"(,"text":")" +
              std::string(1000, 'a') + "\"}";
    store::write_file(store::data_dir() / "history.json", list + "]");
    // From the moment the server has a dictation the disk is full, but for
    // the spare's room while the disk is to be full only partly.
    transcription.make_dictation_with([this](const RecordedRequest&) -> std::expected<FakeDictation, FakeAnswer> {
      ++requests_;
      if (full_ == Full::not_at_all) return answer_;
      disk_.unfill();
      std::ofstream(spare_) << std::string(48 * 1024, 's');
      disk_.fill();
      if (full_ == Full::partly) fs::remove(spare_);
      return answer_;
    });
  }

  // The dictation `id` of half a second through the result task.
  fs::path dictate(const std::string& id) {
    const fs::path folder = make_dictation(id, 0.5);
    {
      auto state = core_->state.lock();
      state->phase = app::DictationPhase::finishing;
      state->dictation_counter = 1;
      state->paste_target = kEditor;
    }
    recordings::FinishedDictation d;
    d.folder = folder;
    d.id = id;
    d.number = 1;
    d.capture = app::fake_capture();
    d.capture->join->result = std::make_shared<std::optional<Result<audio::CaptureResult>>>(
        audio::CaptureResult{2.0, 1.5, 0.5f});
    d.capture->join->thread = spawn_thread("test-recording", [] {});
    recordings::handle_dictation_result(*host, std::move(d));
    return folder;
  }
  // Room for everything again.
  void room() {
    full_ = Full::not_at_all;
    disk_.unfill();
    ASSERT_TRUE(disk_.grow());
  }
  std::vector<std::uint64_t> times() {
    std::vector<std::uint64_t> out;
    for (const auto& entry : history()) out.push_back(entry.at);
    return out;
  }
  std::size_t earlier_left() {
    std::size_t n = 0;
    for (const auto& entry : history()) n += entry.at <= kEarlierEntries ? 1 : 0;
    return n;
  }
  // Moves on in the worker's 5 s steps.
  void passes(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) runtime.advance(recordings::kWorkerPause);
  }
  std::uint64_t owed_at(const fs::path& folder) { return meta_of(folder).history_owed_at.value_or(0); }
  // A finished dictation whose record owes its entry, dated `at`.
  fs::path owing_record(const std::string& id, std::uint64_t at) {
    auto meta = recordings::new_meta(id, recordings::RecordingKind::dictation, recordings::RecordingState::done);
    meta.text = "Owed " + id;
    meta.history_owed_at = at;
    return recordings::add_recording(store::recordings_dir(), meta);
  }
  // 5 owed entries, no byte free, a clear that gives `failure`, the program
  // ended at once, room, a start: every mark is off, as the worker settled
  // what the disk still noted.
  void clear_with_no_byte_free_then_start(const std::optional<std::string>& failure) {
    std::vector<fs::path> folders;
    for (std::uint64_t i = 1; i <= 5; ++i)
      folders.push_back(owing_record("580-" + std::to_string(i), kEarlierEntries + i));
    disk_.fill();
    EXPECT_EQ(clear_in_a_run_that_ends_at_once(), failure);
    EXPECT_FALSE(fs::exists(store::data_dir() / "history.json"));
    for (const auto& folder : folders) EXPECT_EQ(meta_of(folder).history_owed_at.has_value(), failure.has_value());

    room();
    recordings::run_worker(host, {});
    runtime.run_pending();
    passes(2);
    for (const auto& folder : folders) EXPECT_FALSE(meta_of(folder).history_owed_at);
  }
  // "Verlauf löschen" in a process that ends right after it, as a quit or
  // a kill does, so nothing kept in memory outlives it. Gives the clear's
  // failure text, if any.
  std::optional<std::string> clear_in_a_run_that_ends_at_once() {
    auto child = test_support::start_test_program_child("OwedHistoryClearChild.*", {std::string(kClearChildMark) + "=1"});
    if (!child) return child.error();
    const auto status = child->wait_for(60s);
    if (!status) return "the clear did not end";
    if (status->success()) return std::nullopt;
    if (status->code != 1) return "the clear failed: " + child->out() + child->err();
    return child->err();
  }

  const SmallDisk disk_{store::data_dir()};
  const fs::path spare_ = store::data_dir() / "spare";
  // How full the disk is once the server answers: room for a record but
  // not for the history's rewrite, no room at all, or room enough.
  enum class Full { partly, wholly, not_at_all } full_ = Full::partly;
  FakeDictation answer_;
  std::atomic<int> requests_{0};
};

#define SKIP_WITHOUT_SMALL_DISK() \
  if (!disk_.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte."

// The bar tells it; the record notes the entry, so a quit loses nothing,
// and a start with room adds each once with its time.
TEST_F(OwedHistoryTest, EntriesOwedAtAQuitAreAddedOnceWithTheirTimeAtTheNextStart) {
  SKIP_WITHOUT_SMALL_DISK();
  const auto first = dictate("500-1");
  EXPECT_EQ(notices(), std::vector<Notice>{kNotInHistory});
  EXPECT_EQ(pasted().size(), 1u) << "the text went in all the same";
  clock_.advance_ms(1000);
  shell_.clear_emitted();
  answer_ = {.text = "Das ist ein Test.", .kind = "rewrite", .original = "das is n test"};
  const auto second = dictate("500-2");
  const Notice rewritten{"rewrite", "Umgeschrieben. Nicht im Verlauf gespeichert: kein Speicherplatz mehr."};
  EXPECT_EQ(notices(), std::vector<Notice>{rewritten});
  answer_ = {};
  clock_.advance_ms(1000);
  const auto third = dictate("500-3");

  // What a quit leaves: the records, each noting its entry.
  EXPECT_EQ(history().size(), kEarlierEntries);
  for (const auto& folder : {first, second, third}) {
    EXPECT_EQ(meta_of(folder).state, recordings::RecordingState::done);
    EXPECT_GT(owed_at(folder), kEarlierEntries);
    EXPECT_FALSE(recordings::unsaved_meta(folder)) << "nothing only in memory";
  }
  const std::vector<std::uint64_t> owed = {owed_at(third), owed_at(second), owed_at(first)};
  EXPECT_LT(owed[2], owed[1]);
  EXPECT_LT(owed[1], owed[0]);

  room();
  recordings::run_worker(host, {});
  runtime.run_pending();
  passes(3);
  auto expected = owed;
  for (std::uint64_t at = kEarlierEntries; at >= 1; --at) expected.push_back(at);
  EXPECT_EQ(times(), expected) << "each once, at its time";
  EXPECT_EQ(history()[1].original, "das is n test");
  for (const auto& folder : {first, second, third}) EXPECT_FALSE(meta_of(folder).history_owed_at);
  EXPECT_EQ(requests_, 3) << "nothing sent again";
}

TEST_F(OwedHistoryTest, AClearedHistoryTakesNoOwedEntryBackBeforeOrAfterRoom) {
  SKIP_WITHOUT_SMALL_DISK();
  std::vector<fs::path> folders;
  for (int i = 1; i <= 3; ++i) {
    folders.push_back(dictate("510-" + std::to_string(i)));
    clock_.advance_ms(1000);
  }
  recordings::run_worker(host, {});
  runtime.run_pending();
  passes(2);
  EXPECT_EQ(history().size(), kEarlierEntries) << "still no room";

  // Removing the history makes room: the worker's next passes find it.
  const fs::path recordings_folders[] = {store::recordings_dir()};
  ASSERT_TRUE(recordings::clear_history_and_owed(store::data_dir(), recordings_folders));
  passes(3);
  EXPECT_TRUE(history().empty());
  room();
  passes(3);
  EXPECT_TRUE(history().empty());
  for (const auto& folder : folders) EXPECT_FALSE(meta_of(folder).history_owed_at);

  dictate("510-4");
  passes(2);
  ASSERT_EQ(history().size(), 1u) << "what comes after the clear is kept";
  EXPECT_EQ(history()[0].text, "Das ist ein Test.");
}

TEST_F(OwedHistoryTest, ADictationAfterRoomCameBackStaysAboveTheEntriesOwedBeforeIt) {
  SKIP_WITHOUT_SMALL_DISK();
  for (int i = 1; i <= 3; ++i) {
    dictate("520-" + std::to_string(i));
    clock_.advance_ms(1000);
  }
  room();
  const auto fresh = dictate("520-4");
  recordings::run_worker(host, {});
  runtime.run_pending();
  passes(2);
  const auto at = times();
  ASSERT_EQ(at.size(), kEarlierEntries + 4);
  EXPECT_TRUE(std::ranges::is_sorted(at, std::greater<>())) << "newest first";
  EXPECT_EQ(earlier_left(), kEarlierEntries);
  EXPECT_FALSE(meta_of(fresh).history_owed_at);
}

// The answer came while the disk had no room even for its record: the text
// in hand is pasted; room for the record but not the history comes back
// before a quit: the record written then notes the entry.
TEST_F(OwedHistoryTest, ATextInHandOwesItsEntryInTheRecordWrittenWhenRoomComesBackPartly) {
  SKIP_WITHOUT_SMALL_DISK();
  recordings::run_worker(host, {});
  runtime.run_pending();
  full_ = Full::wholly;
  const auto folder = dictate("530-1");
  const auto dictated_at = static_cast<std::uint64_t>(clock_.wall_ms());
  const Notice not_saved{"error", "Eingefügt, aber nicht gespeichert: kein Speicherplatz mehr."};
  EXPECT_EQ(notices(), std::vector<Notice>{not_saved});
  EXPECT_EQ(meta_of(folder).state, recordings::RecordingState::pending) << "no room for the record";

  fs::remove(spare_);
  passes(3);
  EXPECT_EQ(meta_of(folder).state, recordings::RecordingState::done);
  EXPECT_TRUE(meta_of(folder).history_owed_at) << "a quit now keeps what is owed";
  EXPECT_FALSE(recordings::unsaved_meta(folder));
  EXPECT_EQ(history().size(), kEarlierEntries);

  // Room that the person makes is found within a minute of the last try,
  // as no write of the program tells of it.
  room();
  passes(kPassesUntilRetry);
  ASSERT_EQ(history().size(), kEarlierEntries + 1);
  EXPECT_EQ(history()[0].text, "Das ist ein Test.");
  EXPECT_LE(history()[0].at, dictated_at) << "the time of the dictation";
  EXPECT_EQ(requests_, 1) << "never sent again";
  EXPECT_EQ(pasted().size(), 1u);
}

// While the history stays unwritable the worker does not rewrite it at
// every pass: a write of the program that gets through, or a minute, comes
// first.
TEST_F(OwedHistoryTest, WhileTheDiskStaysFullTheWorkerTriesAgainAfterAWriteOrAMinute) {
  SKIP_WITHOUT_SMALL_DISK();
  for (int i = 1; i <= 3; ++i) {
    dictate("540-" + std::to_string(i));
    clock_.advance_ms(1000);
  }
  recordings::run_worker(host, {});
  runtime.run_pending();
  EXPECT_EQ(history().size(), kEarlierEntries);
  // Room comes back unseen: not before the minute is up.
  full_ = Full::not_at_all;
  disk_.unfill();
  ASSERT_TRUE(disk_.grow());
  passes(kPassesUntilRetry - 1);
  EXPECT_EQ(history().size(), kEarlierEntries) << "tried again before a minute passed";
  passes(1);
  EXPECT_EQ(history().size(), kEarlierEntries + 3);
}

TEST_F(OwedHistoryTest, AWriteThatGetsThroughBringsTheNextTry) {
  SKIP_WITHOUT_SMALL_DISK();
  const auto owing = dictate("550-1");
  recordings::run_worker(host, {});
  runtime.run_pending();
  room();
  passes(1);
  EXPECT_EQ(history().size(), kEarlierEntries) << "no sign of room yet";
  ASSERT_TRUE(store::write_settings(store::data_dir(), core_->state.lock()->settings));
  passes(1);
  EXPECT_EQ(history().size(), kEarlierEntries + 1);
  EXPECT_FALSE(meta_of(owing).history_owed_at);
}

// What a file dictation owes is settled by the application's worker, once,
// and cleared with the history.
TEST_F(OwedHistoryTest, TheWorkerSettlesWhatAFileDictationOwes) {
  const fs::path file_recordings = store::data_dir() / recordings::kFileDictationFolder;
  const auto owing = [&](const std::string& id, std::uint64_t at) {
    auto meta = recordings::new_meta(id, recordings::RecordingKind::dictation, recordings::RecordingState::done);
    meta.text = "Aus der Datei " + id;
    meta.history_owed_at = at;
    return recordings::add_recording(file_recordings, meta);
  };
  const auto first = owing("560-1", kEarlierEntries + 1);
  recordings::run_worker(host, {});
  runtime.run_pending();
  passes(2);
  ASSERT_GE(history().size(), 1u);
  EXPECT_EQ(history()[0], (store::Entry{kEarlierEntries + 1, "Aus der Datei 560-1"}));
  EXPECT_FALSE(meta_of(first).history_owed_at);
  const auto count = history().size();
  passes(2);
  EXPECT_EQ(history().size(), count) << "once";

  const auto second = owing("560-2", kEarlierEntries + 2);
  const fs::path both[] = {store::recordings_dir(), file_recordings};
  ASSERT_TRUE(recordings::clear_history_and_owed(store::data_dir(), both));
  EXPECT_FALSE(meta_of(second).history_owed_at);
  passes(2);
  EXPECT_TRUE(history().empty());
}

// Marks a whole list of late dictations left: the newest 200 stay, each
// once, newest first, and no record owes anything after.
TEST_F(OwedHistoryTest, ThreeThousandMarksAtAStartKeepTheNewest200) {
  SKIP_WITHOUT_SMALL_DISK();
  room();
  std::vector<fs::path> folders;
  for (std::uint64_t i = 0; i < 3000; ++i) folders.push_back(owing_record(std::to_string(600'000 + i), 1000 + i));
  recordings::run_worker(host, {});
  runtime.run_pending();
  passes(1);
  std::vector<std::uint64_t> newest;
  for (std::uint64_t at = 1000 + 2999; newest.size() < store::kHistoryLimit; --at) newest.push_back(at);
  EXPECT_EQ(times(), newest);
  EXPECT_EQ(history().front().text, "Owed 602999");
  std::size_t still_owing = 0;
  for (const auto& folder : folders) still_owing += meta_of(folder).history_owed_at ? 1 : 0;
  EXPECT_EQ(still_owing, 0u);
}

// "Verlauf löschen" with no byte free and 5 entries owed, then the program
// ends at once: what the disk holds brings nothing back at the next start.
TEST_F(OwedHistoryTest, AClearOnAFullDiskLeavesNothingThatBringsAnEntryBack) {
  SKIP_WITHOUT_SMALL_DISK();
  clear_with_no_byte_free_then_start(std::nullopt);
  EXPECT_TRUE(history().empty());
}

// With no history to remove there is no room to take the marks off: the
// clear says what comes back, and it does.
TEST_F(OwedHistoryTest, AClearWithNoRoomToTakeTheMarksOffSaysWhatComesBack) {
  SKIP_WITHOUT_SMALL_DISK();
  fs::remove(store::data_dir() / "history.json");
  clear_with_no_byte_free_then_start(
      "Verlauf gelöscht, aber kein Speicherplatz mehr: 5 Diktate kommen beim nächsten Start zurück, wenn bis dahin "
      "kein Platz frei wird.");
  EXPECT_EQ(history().size(), 5u);
}

// The bar and the window say why, and the file stays as it was.
TEST_F(OwedHistoryTest, AHistoryThatCannotBeReadIsNeverReplacedAndTheBarSaysWhy) {
  full_ = Full::not_at_all;
  const fs::path history_file = store::data_dir() / "history.json";
  std::error_code ignored;
  fs::remove(history_file, ignored);
  fs::create_directories(history_file / "inside");
  const auto folder = dictate("570-1");
  const Notice told{"error",
                    "Eingefügt, aber nicht im Verlauf gespeichert. Der Verlauf lässt sich nicht lesen (an seiner "
                    "Stelle liegt ein Ordner)."};
  EXPECT_EQ(notices(), std::vector<Notice>{told});
  EXPECT_TRUE(meta_of(folder).history_owed_at);
  EXPECT_TRUE(fs::exists(history_file / "inside"));
  EXPECT_FALSE(fs::exists(store::data_dir() / "history.json.broken"));
}

// A read that fails (a failing disk) stops nothing: the dictation is pasted,
// its entry owed, and the bar says why.
TEST_F(OwedHistoryTest, AHistoryWhoseReadFailsOwesTheEntryAndTheBarSaysWhy) {
  full_ = Full::not_at_all;
  const fs::path history_file = store::data_dir() / "history.json";
  std::error_code ignored;
  fs::remove(history_file, ignored);
  store::make_read_fail(history_file);
  const auto folder = dictate("571-1");
  const Notice told{"error",
                    "Eingefügt, aber nicht im Verlauf gespeichert. Der Verlauf lässt sich nicht lesen (Lesefehler)."};
  EXPECT_EQ(notices(), std::vector<Notice>{told});
  EXPECT_TRUE(meta_of(folder).history_owed_at);
  EXPECT_EQ(fs::read_symlink(history_file), "/proc/self/mem");
  EXPECT_FALSE(fs::exists(store::data_dir() / "history.json.broken"));
}

}  // namespace
}  // namespace plappino::test
