/*
 * Drives `RecordCache` with real files and a fake wall clock. The clock decides whether a listing
 * may keep what it parsed, while the file system stamps real change times, so setting the clock
 * ahead makes fresh files count as old. `records_read` then shows which listings parsed files and
 * which were served from memory, and `ids` shows whether the result was current.
 */
#include "recordings/record_cache.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "recordings/recordings_store.h"
#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

using store::TestFolder;
using store::write_file;
namespace fs = std::filesystem;

// Writing to an existing folder replaces its record, which is how the tests change one. The
// assertion on a failed write leaves only this helper, not the calling test.
void put_meta(const fs::path& folder, std::uint64_t created_at, std::uint32_t attempts = 0) {
  fs::create_directories(folder);
  Meta meta;
  meta.id = folder.filename().string();
  meta.created_at = created_at;
  meta.attempts = attempts;
  ASSERT_TRUE(write_meta(folder, meta));
}

// Joins id and attempt count, as in "a/1", so one comparison checks the order and which version of
// a record was listed.
std::vector<std::string> ids(const std::vector<SharedRecording>& listed) {
  std::vector<std::string> out;
  for (const auto& r : listed) out.push_back(r.meta->id + "/" + std::to_string(r.meta->attempts));
  return out;
}

std::int64_t real_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Files written by the test lie an hour back for the cache, so it keeps them.
class SettledFiles : public ::testing::Test {
 protected:
  // One hour ahead of real time: a file written now has an age of about 3600 s, well over the 2 s
  // the cache asks for.
  ScopedFakeClock clock_{real_now_ms() + 3'600'000};
  TestFolder dir_;
  RecordCache cache_;
};

// The second listing must give the same result with the counter still at 2, so both records came
// from memory.
TEST_F(SettledFiles, AnUnchangedRecordIsNotReadAgain) {
  put_meta(dir_ / "a", 1);
  put_meta(dir_ / "b", 2);
  EXPECT_EQ(ids(cache_.list(dir_.path())), (std::vector<std::string>{"b/0", "a/0"}));
  EXPECT_EQ(cache_.records_read(), 2u);
  EXPECT_EQ(ids(cache_.list(dir_.path())), (std::vector<std::string>{"b/0", "a/0"}));
  EXPECT_EQ(cache_.records_read(), 2u);
}

TEST_F(SettledFiles, ChangedDiscardedNewAndRemovedRecordsShowAtTheNextListing) {
  put_meta(dir_ / "a", 1);
  put_meta(dir_ / "b", 2);
  put_meta(dir_ / "c", 3);
  (void)cache_.list(dir_.path());
  put_meta(dir_ / "a", 1, 1);  // the same length, written anew
  mark_discarded(dir_ / "b");
  fs::remove_all(dir_ / "c");
  put_meta(dir_ / "d", 4);
  EXPECT_EQ(ids(cache_.list(dir_.path())), (std::vector<std::string>{"d/0", "a/1"}));
  // Three reads in the first listing, then two: `a` has a new identity and `d` is new. `b` is
  // skipped by its marker before its record is looked at, and `c` is gone.
  EXPECT_EQ(cache_.records_read(), 5u);
}

TEST_F(SettledFiles, AnUnreadableRecordStaysUnreadableUntilItIsWrittenAnew) {
  put_meta(dir_ / "a", 1);
  fs::create_directories(dir_ / "broken");
  // The repeated `createdAt` key makes the record unreadable although the text is otherwise
  // well-formed JSON.
  write_file(dir_ / "broken" / kMetaFile, R"({"id": "broken", "createdAt": 5, "createdAt": 6})");
  EXPECT_EQ(ids(cache_.list(dir_.path())), (std::vector<std::string>{"a/0"}));
  EXPECT_EQ(ids(cache_.list(dir_.path())), (std::vector<std::string>{"a/0"}));
  // One read each for `a` and `broken`: the failed parse is kept as an entry without a record, so
  // the second listing does not try it again.
  EXPECT_EQ(cache_.records_read(), 2u);
  put_meta(dir_ / "broken", 5);
  EXPECT_EQ(ids(cache_.list(dir_.path())), (std::vector<std::string>{"broken/0", "a/0"}));
}

TEST_F(SettledFiles, ListedRecordsAreTheSameForEveryCaller) {
  put_meta(dir_ / "a", 1);
  const auto first = cache_.list(dir_.path());
  const auto second = cache_.list(dir_.path());
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  // Compares pointers, not contents: both listings must hand out the same object.
  EXPECT_EQ(first[0].meta, second[0].meta);
  EXPECT_EQ(first[0].folder, dir_ / "a");
}

// A file changed within the last moments may share its identity with the
// next version (same clock tick, recycled inode), so it is read every time.
TEST(RecordCache, KeepsNoRecordWhoseFileChangedJustNow) {
  // Set to real time before the file is written, so the file's age stays below the 2 s limit and
  // no listing keeps it.
  ScopedFakeClock clock(real_now_ms());
  TestFolder dir;
  RecordCache cache;
  put_meta(dir / "a", 1);
  (void)cache.list(dir.path());
  (void)cache.list(dir.path());
  EXPECT_EQ(cache.records_read(), 2u);
  for (std::uint32_t attempts = 1; attempts <= 3; ++attempts) {
    put_meta(dir / "a", 1, attempts);
    EXPECT_EQ(ids(cache.list(dir.path())), (std::vector<std::string>{"a/" + std::to_string(attempts)}));
  }
}

TEST(RecordCache, KeepsDirectoriesApart) {
  ScopedFakeClock clock(real_now_ms() + 3'600'000);
  TestFolder one;
  TestFolder other;
  RecordCache cache;
  put_meta(one / "x", 1);
  put_meta(other / "x", 2, 7);
  EXPECT_EQ(ids(cache.list(one.path())), (std::vector<std::string>{"x/0"}));
  EXPECT_EQ(ids(cache.list(other.path())), (std::vector<std::string>{"x/7"}));
  EXPECT_EQ(ids(cache.list(one.path())), (std::vector<std::string>{"x/0"}));
  // Both folders are named `x`, so a cache keyed by folder name alone would mix them up. The third
  // listing finds the first directory's entry still kept.
  EXPECT_EQ(cache.records_read(), 2u);
}

}  // namespace
}  // namespace plappino::recordings
