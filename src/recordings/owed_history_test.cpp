#include "recordings/owed_history.h"

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

namespace fs = std::filesystem;
using store::Entry;

// A directory in the place of `history.json` keeps it from being written,
// as a full disk does.
TEST(OwedHistoryTest, EntriesTheDiskHadNoRoomForAreAddedOnceInTheirOrderWhenThereIsRoom) {
  store::TestFolder data;
  fs::create_directories(data / "history.json" / "voll");
  owe_history_entry({10, "eins", std::nullopt});
  owe_history_entry({20, "zwei", "zwo"});
  EXPECT_FALSE(add_owed_history_entries(data.path(), true));
  EXPECT_FALSE(add_owed_history_entries(data.path(), true)) << "still no room: nothing is lost";

  fs::remove_all(data / "history.json");
  EXPECT_TRUE(add_owed_history_entries(data.path(), true));
  EXPECT_EQ(store::load_history(data.path()), (std::vector<Entry>{{20, "zwei", "zwo"}, {10, "eins", std::nullopt}}));
  EXPECT_FALSE(add_owed_history_entries(data.path(), true));
  EXPECT_EQ(store::load_history(data.path()).size(), 2u) << "added once";
}

TEST(OwedHistoryTest, WithTheHistoryTurnedOffOwedEntriesAreDropped) {
  store::TestFolder data;
  owe_history_entry({10, "eins", std::nullopt});
  EXPECT_FALSE(add_owed_history_entries(data.path(), false));
  EXPECT_FALSE(add_owed_history_entries(data.path(), true));
  EXPECT_TRUE(store::load_history(data.path()).empty());
}

}  // namespace
}  // namespace plappino::recordings
