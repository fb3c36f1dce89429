#include "recordings/owed_history.h"

#include <gtest/gtest.h>

#include "recordings/test_recordings.h"
#include "store/history.h"
#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

namespace fs = std::filesystem;
using store::Entry;

// A directory in the place of `history.json` keeps it from being written,
// as a full disk does.
class OwedHistoryUnitTest : public ::testing::Test {
 protected:
  fs::path dictation(const std::string& id, std::optional<std::string> original = std::nullopt) {
    auto meta = new_meta(id, RecordingKind::dictation, RecordingState::done);
    meta.text = "Text " + id;
    meta.original = std::move(original);
    return add_recording(data_ / "recordings", meta);
  }
  void block_history() { fs::create_directories(data_ / "history.json" / "voll"); }
  void unblock_history() { fs::remove_all(data_ / "history.json"); }

  store::TestFolder data_;
};

TEST_F(OwedHistoryUnitTest, AnEntryTheHistoryCannotTakeIsOwedByTheRecordUntilItIsAddedOnce) {
  const auto folder = dictation("1", "text eins");
  block_history();
  EXPECT_FALSE(add_history_entry_or_owe(data_.path(), folder, "Text 1", "text eins", 20));
  EXPECT_EQ(read_meta(folder)->history_owed_at, 20u);
  EXPECT_FALSE(settle_owed_history_entry(data_.path(), folder, true)) << "still no room";
  EXPECT_EQ(read_meta(folder)->history_owed_at, 20u);

  unblock_history();
  ASSERT_TRUE(store::add_history_entry(data_.path(), "neuer", std::nullopt, 30));
  ASSERT_TRUE(store::add_history_entry(data_.path(), "älter", std::nullopt, 10));
  EXPECT_TRUE(settle_owed_history_entry(data_.path(), folder, true));
  EXPECT_FALSE(read_meta(folder)->history_owed_at);
  EXPECT_FALSE(settle_owed_history_entry(data_.path(), folder, true));
  EXPECT_EQ(store::load_history(data_.path()),
            (std::vector<Entry>{{30, "neuer"}, {20, "Text 1", "text eins"}, {10, "älter"}}));
}

TEST_F(OwedHistoryUnitTest, WithTheHistoryOffWhatIsOwedIsDropped) {
  const auto folder = dictation("1");
  block_history();
  EXPECT_FALSE(add_history_entry_or_owe(data_.path(), folder, "Text 1", std::nullopt, 20));
  unblock_history();
  EXPECT_TRUE(settle_owed_history_entry(data_.path(), folder, false));
  EXPECT_FALSE(read_meta(folder)->history_owed_at);
  EXPECT_FALSE(settle_owed_history_entry(data_.path(), folder, true));
  EXPECT_TRUE(store::load_history(data_.path()).empty());
}

TEST_F(OwedHistoryUnitTest, ClearingDropsWhatIsOwedUnlessTheHistoryStays) {
  const auto owing = dictation("1");
  const auto other = dictation("2");
  block_history();
  EXPECT_FALSE(add_history_entry_or_owe(data_.path(), owing, "Text 1", std::nullopt, 20));
  EXPECT_FALSE(clear_history_and_owed(data_.path(), data_ / "recordings")) << "a history that stays";
  EXPECT_EQ(read_meta(owing)->history_owed_at, 20u);

  unblock_history();
  const std::string untouched = store::read_file(other / "meta.json");
  EXPECT_TRUE(clear_history_and_owed(data_.path(), data_ / "recordings"));
  EXPECT_FALSE(read_meta(owing)->history_owed_at);
  EXPECT_EQ(store::read_file(other / "meta.json"), untouched);
  EXPECT_FALSE(settle_owed_history_entry(data_.path(), owing, true));
  EXPECT_TRUE(store::load_history(data_.path()).empty());
}

}  // namespace
}  // namespace plappino::recordings
