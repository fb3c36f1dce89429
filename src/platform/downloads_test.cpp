/*
 * Runs the download functions on temporary folders, with the environment variables they read
 * replaced for the length of a test. The folder test adds one source after another, each taking
 * precedence over those before it, so the order of its steps matters. The other two check the
 * numbering of taken names and which folder is opened to show a file.
 */
#include "platform/downloads.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/open_command.h"
#include "store/test_folder.h"

namespace plappino::platform {
namespace {

namespace fs = std::filesystem;

// Sets a variable, or removes it when given no value, and on destruction restores what was there
// before, including its absence. It keeps only the pointer to the name, which must outlive it, as
// the literals used here do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before the change, since setenv and unsetenv may invalidate what getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DownloadsTest, TheXdgFolderElseDownloadsInHomeAndOnlyWhenItExists) {
  store::TestFolder home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv env("XDG_DOWNLOAD_DIR", std::nullopt);
  EXPECT_FALSE(downloads_folder()) << "no folder yet";

  fs::create_directories(home / "Downloads");
  EXPECT_EQ(downloads_folder(), home / "Downloads");

  fs::create_directories(home / ".config");
  fs::create_directories(home / "Herunterladen");
  // Downloads still exists at this point, so the result shows that the file's entry goes before
  // the default. The comment line must be passed over, and the quotes and $HOME resolved.
  store::write_file(home / ".config/user-dirs.dirs", "# made by xdg\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
  EXPECT_EQ(downloads_folder(), home / "Herunterladen");

  fs::create_directories(home / "anders");
  // The second scope on this variable: it is destroyed first and puts back the unset state, then
  // the earlier one restores the value from before the test.
  ScopedEnv set("XDG_DOWNLOAD_DIR", (home / "anders").string());
  EXPECT_EQ(downloads_folder(), home / "anders");
}

TEST(DownloadsTest, ATakenNameGetsANumberBeforeItsExtension) {
  store::TestFolder folder;
  const std::string name = "Plappino Meeting 12.12.2024.md";
  EXPECT_EQ(save_new_file(folder.path(), name, "eins"), name);
  EXPECT_EQ(save_new_file(folder.path(), name, "zwei"), "Plappino Meeting 12.12.2024 (2).md");
  EXPECT_EQ(save_new_file(folder.path(), name, "drei"), "Plappino Meeting 12.12.2024 (3).md");
  EXPECT_EQ(store::read_file(folder / name), "eins");
  EXPECT_EQ(store::read_file(folder / "Plappino Meeting 12.12.2024 (2).md"), "zwei");
  // A missing folder fails at the first name, as it is not the error of a taken one.
  EXPECT_FALSE(save_new_file(folder / "fehlt", name, "x"));
}

TEST(DownloadsTest, ShowingAFileOpensItsFolder) {
  open_sim::reset();
  open_sim::record_only(true);
  // The folder is taken from the path's text alone, so the file need not exist.
  ASSERT_TRUE(show_file("/home/anna/Downloads/a.wav"));
  EXPECT_EQ(open_sim::calls(), (std::vector<std::vector<std::string>>{{"/home/anna/Downloads"}}));
  open_sim::record_only(false);
  open_sim::reset();
}

}  // namespace
}  // namespace plappino::platform
