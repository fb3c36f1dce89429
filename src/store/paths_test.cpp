#include "store/paths.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

// Sets HOME (or removes it) for one test and restores it afterwards.
class ScopedHome {
 public:
  explicit ScopedHome(const char* home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    home ? ::setenv("HOME", home, 1) : ::unsetenv("HOME");
  }
  ~ScopedHome() { old_ ? ::setenv("HOME", old_->c_str(), 1) : ::unsetenv("HOME"); }

 private:
  std::optional<std::string> old_;
};

TEST(DataDir, LiesUnderHomeOrIsRelativeWithoutIt) {
  {
    ScopedHome home("/home/anna");
    EXPECT_EQ(data_dir(), fs::path("/home/anna/Library/Application Support/one.lindenhaus.voxhafen.desktop"));
    EXPECT_EQ(recordings_dir(),
              fs::path("/home/anna/Library/Application Support/one.lindenhaus.voxhafen.desktop/recordings"));
  }
  ScopedHome no_home(nullptr);
  EXPECT_EQ(data_dir(), fs::path("Library/Application Support/one.lindenhaus.voxhafen.desktop"));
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
