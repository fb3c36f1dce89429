/*
 * Checks that a history entry which could not be added is noted on its record, goes in later once
 * at the place of its time, and does not return after a clear. The tests work on real files: they
 * make the history fail, let an entry become owed, bring the history back, then settle or clear.
 * What counts is what is on disk afterwards, the mark read with `read_meta` and the list read with
 * `load_history`. The last test covers the retry timing alone, with times passed in by hand.
 */
#include "recordings/owed_history.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "recordings/test_recordings.h"
#include "store/history.h"
#include "store/record_store.h"
#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::recordings {
namespace {

namespace fs = std::filesystem;
using store::Entry;

// A directory in the place of `history.json` keeps it from being written,
// as a full disk does.
class OwedHistoryUnitTest : public ::testing::Test {
 protected:
  // The hook is held by the store, not by the fixture, and the hooks set here refer to locals of a
  // test body. Left in place, a later write would call into a test that has ended.
  ~OwedHistoryUnitTest() override { store::set_before_rename_hook(nullptr); }

  // The text follows from the id, so record "1" must show up in the history as "Text 1"; the
  // expected lists below rely on that.
  fs::path dictation(const std::string& id, std::optional<std::string> original = std::nullopt) {
    auto meta = new_meta(id, RecordingKind::dictation, RecordingState::done);
    meta.text = "Text " + id;
    meta.original = std::move(original);
    return add_recording(data_ / "recordings", meta);
  }
  // The inner folder keeps the directory from being empty, so a plain remove fails on it too, not
  // just a write in its place. The clearing test needs that for its history that stays.
  void block_history() { fs::create_directories(data_ / "history.json" / "voll"); }
  void unblock_history() { fs::remove_all(data_ / "history.json"); }
  Result<bool> settle(std::vector<fs::path> folders, bool history = true) {
    return settle_owed_history_entries(data_.path(), folders, history);
  }
  // Clearing takes the folder that holds the records and lists them itself, while settling is
  // given the record folders one by one.
  Result<void> clear() {
    const fs::path folders[] = {data_ / "recordings"};
    return clear_history_and_owed(data_.path(), folders);
  }
  // Passes the record's own text and original, since settling later builds the entry from the
  // record and not from what was passed here. The record must have a text, or `value()` throws.
  Result<bool> owe(const fs::path& folder, std::uint64_t at) {
    return add_history_entry_or_owe(data_.path(), folder, read_meta(folder)->text.value(), read_meta(folder)->original,
                                    at, HistoryPlace::front);
  }

  store::TestFolder data_;
};

TEST_F(OwedHistoryUnitTest, AnEntryTheHistoryCannotTakeIsOwedByTheRecordUntilItIsAddedOnce) {
  const auto folder = dictation("1", "text eins");
  block_history();
  // A `Result<bool>` tested by itself says whether the call failed, not which bool it gave.
  // EXPECT_FALSE therefore expects an error, while EXPECT_EQ with false expects a success that
  // changed nothing.
  EXPECT_FALSE(owe(folder, 20));
  EXPECT_EQ(read_meta(folder)->history_owed_at, 20u);
  EXPECT_FALSE(settle({folder})) << "still no room";
  EXPECT_EQ(read_meta(folder)->history_owed_at, 20u);

  unblock_history();
  // Times 10 and 30 lie on both sides of the owed 20, so the entry must land between them; one
  // added at the front would come before 30.
  ASSERT_TRUE(store::add_history_entry(data_.path(), "älter", std::nullopt, 10));
  ASSERT_TRUE(store::add_history_entry(data_.path(), "neuer", std::nullopt, 30));
  EXPECT_EQ(settle({folder}), true);
  EXPECT_FALSE(read_meta(folder)->history_owed_at);
  // The mark is gone, so there is nothing left to collect and the entry cannot go in a second
  // time.
  EXPECT_EQ(settle({folder}), false);
  EXPECT_EQ(store::load_history(data_.path()),
            (std::vector<Entry>{{30, "neuer"}, {20, "Text 1", "text eins"}, {10, "älter"}}));
}

TEST_F(OwedHistoryUnitTest, WithTheHistoryOffWhatIsOwedIsDropped) {
  const auto folder = dictation("1");
  block_history();
  EXPECT_FALSE(owe(folder, 20));
  unblock_history();
  EXPECT_EQ(settle({folder}, false), true);
  EXPECT_FALSE(read_meta(folder)->history_owed_at);
  // Settling again with the history on shows that the entry was dropped for good and not just held
  // back while the history was off.
  EXPECT_EQ(settle({folder}), false);
  EXPECT_TRUE(store::load_history(data_.path()).empty());
}

// All that a pass owes goes in with one write; a mark later than the clock
// is moved to now on its record first, so the entry is found again.
TEST_F(OwedHistoryUnitTest, EntriesOwedTogetherGoInWithOneWrite) {
  // The expected entries hold exact times, so `now_ms()` must give the settling the same value as
  // it gives here.
  const ScopedFakeClock clock;
  const std::uint64_t now = now_ms();
  std::vector<fs::path> folders;
  for (const std::string id : {"1", "2", "3"}) folders.push_back(dictation(id));
  block_history();
  for (std::size_t i = 0; i < folders.size(); ++i) EXPECT_FALSE(owe(folders[i], now - 10 + i));
  auto ahead = read_meta(folders[2]).value();
  // Replaces the third mark, now - 8, with one far ahead of the clock. Settling has to bring it
  // down to now, which makes "Text 3" the newest entry at exactly now.
  ahead.history_owed_at = UINT64_MAX;
  ASSERT_TRUE(write_meta(folders[2], ahead));
  unblock_history();

  int history_writes = 0;
  store::set_before_rename_hook([&](const fs::path& temp) {
    // Record writes reach the hook as well, here for moving the third mark and for taking all
    // three off, so only temporary files of the history are counted.
    if (temp.filename().string().starts_with("history.")) ++history_writes;
  });
  EXPECT_EQ(settle(folders), true);
  EXPECT_EQ(history_writes, 1);
  EXPECT_EQ(store::load_history(data_.path()),
            (std::vector<Entry>{{now, "Text 3"}, {now - 9, "Text 2"}, {now - 10, "Text 1"}}));
  for (const auto& folder : folders) EXPECT_FALSE(read_meta(folder)->history_owed_at);
}

// At a full history every owed entry goes in, or goes by the limit as it
// would have in its time; either way its mark is taken off once.
TEST_F(OwedHistoryUnitTest, AtAFullHistoryEachOwedEntryIsKeptOrGoesByTheLimitAndNoMarkIsLeft) {
  const ScopedFakeClock clock;
  const std::uint64_t now = now_ms();
  struct Case {
    const char* name;
    std::int64_t stored_from_now;  // the newest stored entry's time, from now
    bool owed_kept;
  };
  // By their times the stored entries are newer than the owed ones in both cases. The second case
  // has them from now - 1000 down to now - 1199, against owed times of now - 10'001 to now -
  // 10'005, and the owed ones go. Entries dated ahead of the clock must not push owed ones out
  // like that.
  const Case cases[] = {
      {"200 entries dated an hour ahead", 3'600'000, true},
      {"200 entries newer than the owed ones", -1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const store::TestFolder data;
    std::vector<Entry> stored;
    // A negative `stored_from_now` is converted to unsigned and wraps around in the sum, so -1000
    // still gives now - 1000.
    for (std::uint64_t i = 0; i < store::kHistoryLimit; ++i)
      stored.push_back({now + c.stored_from_now - i, "gespeichert " + std::to_string(i)});
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : stored) list.push_back({{"at", entry.at}, {"text", entry.text}});
    store::write_file(data / "history.json", list.dump());
    std::vector<fs::path> folders;
    std::vector<Entry> owed;
    for (std::uint64_t i = 1; i <= 5; ++i) {
      auto meta = new_meta(std::to_string(i), RecordingKind::dictation, RecordingState::done);
      meta.text = "Text " + std::to_string(i);
      // The mark is set on the record directly, so no failing add is needed. Times fall as `i`
      // grows, which puts `owed` in the newest-first order of the history.
      meta.history_owed_at = now - 10'000 - i;
      folders.push_back(add_recording(data / "recordings", meta));
      owed.push_back({*meta.history_owed_at, *meta.text});
    }

    // True even where the limit drops all five entries, because their marks were taken off.
    EXPECT_EQ(settle_owed_history_entries(data.path(), folders, true), true);
    EXPECT_EQ(settle_owed_history_entries(data.path(), folders, true), false);
    std::vector<Entry> expected = stored;
    if (c.owed_kept) {
      // The five oldest stored entries make room: 200 - 5 leaves 195, and the owed ones follow as
      // the oldest.
      expected.resize(store::kHistoryLimit - owed.size());
      expected.insert(expected.end(), owed.begin(), owed.end());
    }
    EXPECT_EQ(store::load_history(data.path()), expected);
    for (const auto& folder : folders) EXPECT_FALSE(read_meta(folder)->history_owed_at) << folder;
  }
}

// A history.json that is there but cannot be read stays as it is: every
// entry stays owed until it can be read, then each goes in once.
TEST_F(OwedHistoryUnitTest, AHistoryThatCannotBeReadIsKeptAndItsEntriesStayOwed) {
  const std::string stored = R"([{"at":1,"text":"Was ich hatte"}])";
  enum class Unreadable { no_permission, a_folder_in_its_place, a_link_to_a_missing_file, a_read_that_fails };
  struct Case {
    Unreadable how;
    const char* why;
  };
  const Case cases[] = {
      {Unreadable::no_permission, ". Der Verlauf lässt sich nicht lesen (keine Berechtigung)."},
      {Unreadable::a_folder_in_its_place, ". Der Verlauf lässt sich nicht lesen (an seiner Stelle liegt ein Ordner)."},
      {Unreadable::a_link_to_a_missing_file,
       ". Der Verlauf lässt sich nicht lesen (die Verknüpfung zeigt auf eine fehlende Datei)."},
      {Unreadable::a_read_that_fails, ". Der Verlauf lässt sich nicht lesen (Lesefehler)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const store::TestFolder data;
    // Where the history lies: a link's target is in a folder of its own.
    const fs::path history = c.how == Unreadable::a_link_to_a_missing_file ? data / "linked" / "history.json"
                                                                            : data / "history.json";
    fs::create_directories(history.parent_path());
    store::write_file(history, stored);
    std::vector<fs::path> folders;
    for (int i = 1; i <= 4; ++i) {
      auto meta = new_meta(std::to_string(i), RecordingKind::dictation, RecordingState::done);
      meta.text = "Text " + std::to_string(i);
      // Gives marks 11, 12 and 13. The fourth record starts without one and gets 20 from the
      // failed add below.
      if (i < 4) meta.history_owed_at = 10 + i;  // owed before
      folders.push_back(add_recording(data / "recordings", meta));
    }
    std::optional<store::UnreadableFile> unreadable;
    switch (c.how) {
      case Unreadable::no_permission:
        unreadable.emplace(history);
        break;
      case Unreadable::a_folder_in_its_place:
        fs::rename(history, data / "aside");
        fs::create_directories(history / "inside");
        break;
      case Unreadable::a_link_to_a_missing_file:
        fs::create_symlink(history, data / "history.json");
        // The link is made while its target exists and dangles once the folder is moved away.
        fs::rename(data / "linked", data / "aside");  // a drive not mounted yet
        break;
      case Unreadable::a_read_that_fails:
        fs::rename(history, data / "aside");
        // Leaves a link to `/proc/self/mem` at this path. Linux lets a process open that file, but
        // reading from its start fails, so the error comes from the read and not from the open.
        store::make_read_fail(history);
        break;
    }

    // A new dictation: not added, owed, and the person reads why.
    const auto added =
        add_history_entry_or_owe(data.path(), folders[3], "Text 4", std::nullopt, 20, HistoryPlace::front);
    ASSERT_FALSE(added);
    EXPECT_EQ(why_not_in_history(added.error()), c.why);
    const auto settled = settle_owed_history_entries(data.path(), folders, true);
    ASSERT_FALSE(settled);
    // Adding and settling must report the same reason, as both fail on reading the same history.
    EXPECT_EQ(settled.error(), added.error());
    for (const auto& folder : folders) EXPECT_TRUE(read_meta(folder)->history_owed_at) << folder;

    switch (c.how) {
      case Unreadable::no_permission:
        unreadable->readable_again();
        break;
      case Unreadable::a_folder_in_its_place:
        EXPECT_TRUE(fs::exists(history / "inside"));
        fs::remove_all(history);
        fs::rename(data / "aside", history);
        break;
      case Unreadable::a_link_to_a_missing_file:
        // Nothing may have created the missing target folder, or the history would have been
        // started anew behind the link.
        EXPECT_FALSE(fs::exists(data / "linked"));
        fs::rename(data / "aside", data / "linked");
        break;
      case Unreadable::a_read_that_fails:
        EXPECT_EQ(fs::read_symlink(history), "/proc/self/mem");
        fs::remove(history);
        fs::rename(data / "aside", history);
        break;
    }
    EXPECT_EQ(store::read_file(history), stored) << "untouched";
    EXPECT_FALSE(fs::exists(data / "history.json.broken"));

    ASSERT_EQ(settle_owed_history_entries(data.path(), folders, true), true);
    EXPECT_EQ(settle_owed_history_entries(data.path(), folders, true), false);
    // In the link case this loads from the folder the link points to, so the entries must have
    // been written through to the target.
    EXPECT_EQ(store::load_history(history.parent_path()), (std::vector<Entry>{{20, "Text 4"},
                                                                               {13, "Text 3"},
                                                                               {12, "Text 2"},
                                                                               {11, "Text 1"},
                                                                               {1, "Was ich hatte"}}));
    // Renaming a new file onto the link itself would have replaced it with a plain file and left
    // the target behind.
    EXPECT_EQ(fs::is_symlink(data / "history.json"), c.how == Unreadable::a_link_to_a_missing_file);
    for (const auto& folder : folders) EXPECT_FALSE(read_meta(folder)->history_owed_at);
  }
}

TEST_F(OwedHistoryUnitTest, ClearingDropsTheMarksBeforeTheHistoryAndKeepsThemWhenTheHistoryStays) {
  const auto owing = dictation("1");
  const auto other = dictation("2");
  block_history();
  EXPECT_FALSE(owe(owing, 20));
  // The mark is taken off first and the removal then fails, so the mark must be put back with its
  // old time, 20.
  EXPECT_FALSE(clear()) << "a history that stays";
  EXPECT_EQ(read_meta(owing)->history_owed_at, 20u);

  unblock_history();
  ASSERT_TRUE(store::add_history_entry(data_.path(), "da", std::nullopt, 5));
  // A stop after any record's write leaves a history that was not yet
  // cleared, never owed entries that come back into a cleared one.
  std::vector<bool> history_there;
  // Notes at each write whether the history still exists. One `true` means a single record was
  // written, and before the removal; the other order would give `false`.
  store::set_before_rename_hook([&](const fs::path&) { history_there.push_back(fs::exists(data_ / "history.json")); });
  const std::string untouched = store::read_file(other / "meta.json");
  EXPECT_TRUE(clear());
  EXPECT_EQ(history_there, std::vector<bool>{true});
  EXPECT_FALSE(read_meta(owing)->history_owed_at);
  // A record that owes nothing is not rewritten, so its file must stay the same byte for byte.
  EXPECT_EQ(store::read_file(other / "meta.json"), untouched);
  EXPECT_EQ(settle({owing}), false);
  EXPECT_TRUE(store::load_history(data_.path()).empty());
}

// After a failure the next try waits for another write of the program to
// get through, or for a minute, whichever comes first.
TEST(OwedHistoryRetryTest, WaitsForAWriteThatGotThroughOrAMinute) {
  const store::TestFolder folder;
  OwedHistoryRetry retry;
  EXPECT_TRUE(retry.due(1000));
  retry.failed(1000);
  EXPECT_FALSE(retry.due(1000));
  // The failure was at 1000 and the wait is 60'000, so 60'999 is still too early and 61'000 is
  // due.
  EXPECT_FALSE(retry.due(1000 + OwedHistoryRetry::kRetryAfterMs - 1));
  EXPECT_TRUE(retry.due(1000 + OwedHistoryRetry::kRetryAfterMs));
  // The parent folder does not exist, so the write fails and the count of successful writes stays
  // as it was at the failure.
  ASSERT_FALSE(store::write_atomic(folder / "nirgends" / "x.json", "{}", true));
  EXPECT_FALSE(retry.due(1000)) << "a failed write is no sign of room";
  ASSERT_TRUE(store::write_atomic(folder / "x.json", "{}", true));
  // No time has passed since the failure; the changed count of writes alone makes the retry due.
  EXPECT_TRUE(retry.due(1000));
  retry.succeeded();
  EXPECT_TRUE(retry.due(1000));
}

}  // namespace
}  // namespace plappino::recordings
