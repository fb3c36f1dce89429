/*
 * Checks the quoting of the program path and the life of the autostart entry in a temporary
 * folder: absent, written, overwritten when it names another program, and removed.
 */
#include "shell/xdg_autostart.h"

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::shell {
namespace {

namespace fs = std::filesystem;

TEST(XdgAutostart, ExecArgumentQuotesWhatTheEntryFormatWouldReadOtherwise) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // The raw strings show the characters as they stand in the file. A quote, dollar or backtick
  // gets two backslashes in front, and a single backslash becomes four.
  const Case cases[] = {
      {"/opt/plappino/bin/plappino", R"("/opt/plappino/bin/plappino")"},
      {"/opt/mit Leerzeichen/bin/plappino", R"("/opt/mit Leerzeichen/bin/plappino")"},
      {R"(/opt/"a"/p)", R"("/opt/\\"a\\"/p")"},
      {"/opt/$HOME/`x`/p", R"("/opt/\\$HOME/\\`x\\`/p")"},
      {R"(/opt/a\b/p)", R"("/opt/a\\\\b/p")"},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_argument(c.path), c.exec) << c.path;
}

TEST(XdgAutostart, OnAndOffFollowTheEntryAndSwitchingOnTakesOverAStaleEntry) {
  store::TestFolder config;
  const fs::path file = config / "autostart/plappino.desktop";
  const XdgAutostart autostart(file, "/opt/plappino/bin/plappino");
  EXPECT_EQ(autostart.is_enabled().value(), false);

  ASSERT_TRUE(autostart.enable()) << "the folder is made";
  EXPECT_EQ(autostart.is_enabled().value(), true);
  EXPECT_EQ(store::read_file(file), autostart.entry());
  EXPECT_NE(autostart.entry().find("\nExec=\"/opt/plappino/bin/plappino\"\n"), std::string::npos);
  EXPECT_NE(autostart.entry().find("\nName=Plappino\n"), std::string::npos) << "listed under the program's name";

  // A trial run elsewhere left its own entry behind.
  store::write_file(file, "[Desktop Entry]\nType=Application\nExec=\"/home/a/build/debug/plappino\"\n");
  // enable compares the whole text of the file with its own entry, so a file that merely exists
  // does not count as done and is replaced.
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(store::read_file(file), autostart.entry());

  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled().value(), false);
  EXPECT_TRUE(autostart.disable()) << "nothing to remove is fine";
}

// Written out, this path would put Hidden=true on a line of its own as a separate key. The refusal
// comes before anything is created, so no file may appear.
TEST(XdgAutostart, APathWithALineBreakIsNotWritten) {
  store::TestFolder config;
  const fs::path file = config / "autostart/plappino.desktop";
  const XdgAutostart autostart(file, "/opt/a\nHidden=true/plappino");
  EXPECT_FALSE(autostart.enable());
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace plappino::shell
