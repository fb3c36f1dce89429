/*
 * Runs the autostart entry through real files in a test folder, comparing what is written with
 * entry() itself.
 */
#include "desktop/xdg_autostart.h"

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::desktop {
namespace {

namespace fs = std::filesystem;

TEST(XdgAutostart, OnAndOffFollowTheEntryAndSwitchingOnTakesOverAStaleEntry) {
  store::TestFolder config;
  const fs::path file = config / "autostart/plappino.desktop";
  const XdgAutostart autostart(file, "plappino", "/opt/plappino/bin/plappino");
  EXPECT_EQ(autostart.is_enabled().value(), false);

  ASSERT_TRUE(autostart.enable()) << "the folder is made";
  EXPECT_EQ(autostart.is_enabled().value(), true);
  EXPECT_EQ(store::read_file(file), autostart.entry());
  // The newlines on both sides pin the whole line, quotes included.
  EXPECT_NE(autostart.entry().find("\nExec=\"/opt/plappino/bin/plappino\"\n"), std::string::npos);

  // A trial run elsewhere left its own entry behind.
  store::write_file(file, "[Desktop Entry]\nType=Application\nExec=\"/home/a/build/debug/plappino\"\n");
  // The stale file already counts as on by its presence, so enable() has to rewrite it all the
  // same.
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(store::read_file(file), autostart.entry());

  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled().value(), false);
  EXPECT_TRUE(autostart.disable()) << "nothing to remove is fine";
}

TEST(XdgAutostart, APathWithALineBreakIsNotWritten) {
  store::TestFolder config;
  const fs::path file = config / "autostart/plappino.desktop";
  // Written as it is, this path would end the Exec line early and leave Hidden=true/plappino as a
  // line of its own.
  const XdgAutostart autostart(file, "plappino", "/opt/a\nHidden=true/plappino");
  EXPECT_FALSE(autostart.enable());
  // Even a partial file would mean "on".
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace plappino::desktop
