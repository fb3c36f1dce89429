/*
 * Checks where the data folder lands for different environments and which ids lead to a recording
 * folder. The tests steer the path functions through environment variables, which belong to the
 * whole process, so a scoped setter changes one and puts the earlier state back at the end of its
 * block. Real folders and plain files under a temporary home then decide between the old and the
 * new place, and between a found recording and a refusal.
 */
#include "store/paths.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or removes it) for one test and restores it afterwards.
class ScopedEnv {
 public:
  // A null `value` removes the variable. The old value is copied into a string before the change,
  // because setenv may invalidate the pointer getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  // Empty when the variable was not set, which the destructor keeps apart from a variable set to
  // "".
  std::optional<std::string> old_;
};

class ScopedHome : public ScopedEnv {
 public:
  explicit ScopedHome(const char* home) : ScopedEnv("HOME", home) {}
};

TEST(DataDir, FollowsTheBaseDirectoryRules) {
  struct Case {
    const char* home;
    const char* xdg_data_home;
    const char* data_dir;
  };
  const Case cases[] = {
      {"/home/anna", nullptr, "/home/anna/.local/share/plappino"},
      {"/home/anna", "", "/home/anna/.local/share/plappino"},
      {"/home/anna", "/daten/anna", "/daten/anna/plappino"},
      {"/home/anna", "relativ/daten", "/home/anna/.local/share/plappino"},  // only absolute paths count
      {nullptr, nullptr, ".local/share/plappino"},
  };
  for (const auto& c : cases) {
    ScopedHome home(c.home);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    EXPECT_EQ(data_dir(), fs::path(c.data_dir)) << (c.xdg_data_home ? c.xdg_data_home : "(none)");
    EXPECT_EQ(recordings_dir(), fs::path(c.data_dir) / "recordings");
  }
  ScopedHome home("/home/anna");
  EXPECT_EQ(old_data_dir(), fs::path("/home/anna/Library/Application Support/one.lindenhaus.voxhafen.desktop"));
}

TEST(DataDir, StaysAtTheOldPlaceWhileAFolderIsThere) {
  TestFolder folder;
  ScopedHome home(folder.path().c_str());
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  fs::create_directories(xdg_data_dir());
  write_file(old_data_dir(), "a plain file is no data folder");
  EXPECT_EQ(data_dir(), xdg_data_dir());
  // The plain file has to go first: no folder can be created at a path a file occupies.
  fs::remove(old_data_dir());
  fs::create_directories(old_data_dir());
  EXPECT_EQ(data_dir(), old_data_dir());
}

TEST(RecordingDir, FindsOnlyExistingFoldersNamedByAUsableId) {
  TestFolder home;
  ScopedHome scoped(home.path().c_str());
  fs::create_directories(recordings_dir() / "1700000000000-0a1b2c3d");
  write_file(recordings_dir() / "plainfile", "x");
  write_file(data_dir() / "settings.json", "{}");

  auto found = recording_dir("1700000000000-0a1b2c3d");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, recordings_dir() / "1700000000000-0a1b2c3d");

  // Strings rather than C strings, so that "a\0b" keeps its three bytes instead of ending at the
  // NUL. The last two ids are well formed and fail only on the disk: one has no folder, the other
  // names a plain file.
  for (std::string id : {std::string(""), std::string("../settings"), std::string(".."), std::string("a b"),
                         std::string("caf\xC3\xA9"), std::string("a/b"), std::string("a\0b", 3),
                         std::string("1700000000000-ffffffff"), std::string("plainfile")}) {
    auto result = recording_dir(id);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), "Gibt es nicht.") << id;
  }
}

}  // namespace
}  // namespace plappino::store
