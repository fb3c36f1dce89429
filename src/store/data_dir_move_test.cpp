/*
 * Runs `move_data_dir` on real folders below a `TestFolder` that stands for the home folder. The
 * tests fill the old place, take a snapshot of it with `tree_of`, move, and compare a second
 * snapshot with the first, so names, bytes and modes are checked together. The failing cases make
 * the same comparison at the old place instead of the new one.
 */
#include "store/data_dir_move.h"

#include <sys/stat.h>

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

// Every file below `root` by its relative path: its bytes and its mode.
using Tree = std::map<std::string, std::pair<std::string, fs::perms>>;

Tree tree_of(const fs::path& root) {
  Tree tree;
  // The iterator gives entries in no fixed order; the sorted map makes two snapshots comparable.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto relative = fs::relative(entry.path(), root).string();
    // Folders get a marker in place of bytes, so an empty folder that goes missing also makes the
    // trees differ.
    tree[relative] = {entry.is_regular_file() ? read_file(entry.path()) : std::string("<folder>"),
                      entry.status().permissions()};
  }
  return tree;
}

// A data folder as a person has it: settings, history, a recording.
void fill_data_folder(const fs::path& data) {
  fs::create_directories(data / "recordings/1700000000000-0a1b2c3d");
  write_file(data / "settings.json", R"({"hotkey": "Control+Alt+KeyD", "language": "en"})");
  write_file(data / "history.json", R"([{"at": 1700000000000, "text": "Hallo", "original": null}])");
  // This file is set to mode 0600 next, so a move that made files afresh with default modes would
  // show in the comparison.
  write_file(data / "install.json", R"({"installId": "i-1", "token": "geheim"})");
  ::chmod((data / "install.json").c_str(), 0600);
  write_file(data / "recordings/1700000000000-0a1b2c3d/meta.json", R"({"id": "1700000000000-0a1b2c3d"})");
  // The length 12 is given because the literal holds zero bytes; without it the string would end
  // after "RIFF".
  write_file(data / "recordings/1700000000000-0a1b2c3d/0001.wav", std::string("RIFF\0\0\0\0WAVE", 12));
}

class DataDirMoveTest : public ::testing::Test {
 protected:
  // Declared first: the two paths below are built from it, and members are initialised in this
  // order.
  TestFolder home_;
  fs::path old_ = home_ / "Library/Application Support/one.lindenhaus.voxhafen.desktop";
  fs::path new_ = home_ / ".local/share/plappino";
};

TEST_F(DataDirMoveTest, TheWholeFolderArrivesOnceAndTheEmptyOldPlacesGo) {
  fill_data_folder(old_);
  const Tree before = tree_of(old_);

  const auto moved = move_data_dir(old_, new_);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, DataDirMove::moved);
  EXPECT_EQ(tree_of(new_), before);
  EXPECT_FALSE(fs::exists(home_ / "Library")) << "the emptied macOS folders are gone";

  // The old folder is gone now, so the call returns before it touches the new place.
  const auto again = move_data_dir(old_, new_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, DataDirMove::nothing_to_move);
  EXPECT_EQ(tree_of(new_), before);
}

TEST_F(DataDirMoveTest, OldParentsHoldingOtherThingsStay) {
  fill_data_folder(old_);
  // A second child keeps `Library` from being empty, so the clean-up removes `Application Support`
  // and stops there.
  fs::create_directories(home_ / "Library/LaunchAgents");
  ASSERT_TRUE(move_data_dir(old_, new_));
  EXPECT_FALSE(fs::exists(home_ / "Library/Application Support"));
  EXPECT_TRUE(fs::exists(home_ / "Library/LaunchAgents"));
}

TEST_F(DataDirMoveTest, AnEmptyFolderAtTheNewPlaceIsTakenOver) {
  fill_data_folder(old_);
  const Tree before = tree_of(old_);
  fs::create_directories(new_);
  ASSERT_TRUE(move_data_dir(old_, new_));
  EXPECT_EQ(tree_of(new_), before);
}

TEST_F(DataDirMoveTest, WithoutAnOldFolderNothingIsMadeOrMoved) {
  const auto moved = move_data_dir(old_, new_);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, DataDirMove::nothing_to_move);
  // The check for the old folder comes before the new parents are made, so not even `.local`
  // appears.
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

TEST_F(DataDirMoveTest, WhatCannotBeMovedStaysWholeAtTheOldPlace) {
  struct Case {
    const char* what;
    std::function<void()> block;
  };
  const Case cases[] = {
      {"the new place holds files",
       [&] {
         fs::create_directories(new_);
         write_file(new_ / "settings.json", "{}");
       }},
      {"the new place's parent is a file",
       [&] {
         fs::create_directories(home_ / ".local");
         write_file(home_ / ".local/share", "");
       }},
  };
  for (const auto& c : cases) {
    // Both places are reset for each case, since a failed move leaves the old folder and the
    // blocker behind.
    fs::remove_all(home_ / ".local");
    fs::remove_all(home_ / "Library");
    fill_data_folder(old_);
    const Tree before = tree_of(old_);
    c.block();
    const auto moved = move_data_dir(old_, new_);
    ASSERT_FALSE(moved) << c.what;
    EXPECT_FALSE(moved.error().empty()) << c.what;
    EXPECT_EQ(tree_of(old_), before) << c.what;
  }
}

}  // namespace
}  // namespace plappino::store
