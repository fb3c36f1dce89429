/*
 * Checks that tightening a data folder removes group and other permissions inside it and touches
 * nothing outside. The first test builds a tree with loose modes and two links leading out, runs
 * one pass and compares the resulting modes. The second makes sure the pass does not create a
 * folder.
 */
#include "store/private_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/test_folder.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFiles, AnOldDataFolderIsTightenedWithoutFollowingLinks) {
  TestFolder root;
  const fs::path data = root / "data";
  const fs::path outside = root / "outside";
  fs::create_directories(data / "recordings" / "1-aaaa");
  fs::create_directories(outside);
  write_file(data / "settings.json", "{}");
  write_file(data / "recordings" / "1-aaaa" / "segments.txt", "0\n");
  write_file(data / "run.sh", "");
  write_file(outside / "elsewhere.txt", "");
  fs::create_symlink(outside / "elsewhere.txt", data / "link-to-file");
  fs::create_symlink(outside, data / "link-to-folder");
  // Modes are set explicitly after everything is created, so the umask of the test run has no say
  // in the starting point.
  for (const fs::path& folder : {data, data / "recordings", data / "recordings" / "1-aaaa", outside})
    fs::permissions(folder, fs::perms(0755));
  fs::permissions(data / "settings.json", fs::perms(0666));
  fs::permissions(data / "recordings" / "1-aaaa" / "segments.txt", fs::perms(0644));
  fs::permissions(data / "run.sh", fs::perms(0750));
  // If the walk followed either link, this 0644 would turn into 0600 and the table below would
  // show it.
  fs::permissions(outside / "elsewhere.txt", fs::perms(0644));

  tighten_data_folder(data);

  struct Case {
    fs::path path;
    // Permission bits in octal. Only the bits in 077 are taken away, so 0750 becomes 0700 and 0666
    // becomes 0600.
    unsigned mode;
  };
  const std::vector<Case> cases = {
      {data, 0700},
      {data / "recordings", 0700},
      {data / "recordings" / "1-aaaa", 0700},
      {data / "settings.json", 0600},
      {data / "recordings" / "1-aaaa" / "segments.txt", 0600},
      {data / "run.sh", 0700},  // the owner keeps what they had
      {outside, 0755},          // links lead out of the data folder: not followed
      {outside / "elsewhere.txt", 0644},
  };
  for (const Case& c : cases) EXPECT_EQ(mode_of(c.path), c.mode) << c.path;
}

TEST(PrivateFiles, AMissingDataFolderIsLeftMissing) {
  TestFolder root;
  tighten_data_folder(root / "none");
  EXPECT_FALSE(fs::exists(root / "none"));
}

}  // namespace
}  // namespace plappino::store
