/*
 * Runs refresh_menu_entry on real folders: an entry with foreign paths is replaced once, a missing
 * one is not created, and one whose path holds a line break keeps its old text.
 */
#include "desktop/desktop_entry.h"

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::desktop {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntry, AnEntryNamingAnotherMachinesPathIsWrittenAgainOnce) {
  store::TestFolder folder;
  const fs::path install = folder / "mein Plappino";
  const fs::path program = install / "bin/plappino";
  fs::create_directories(menu_entry_file(install).parent_path());
  store::write_file(menu_entry_file(install), menu_entry("/home/baumeister/opt/plappino",
                                                          "/home/baumeister/opt/plappino/bin/plappino"));

  // The fallback is the opposite of the expected value, here and in the calls below, so a failure
  // cannot pass for the right answer.
  EXPECT_EQ(refresh_menu_entry(install, program).value_or(false), true);
  const std::string entry = store::read_file(menu_entry_file(install));
  EXPECT_EQ(entry, menu_entry(install, program));
  // The folder's name holds a space, which would split an unquoted path into two arguments.
  EXPECT_NE(entry.find("Exec=\"" + program.string() + "\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Icon=" + (install / "share/icons/hicolor/256x256/apps/plappino.png").string() + "\n"),
            std::string::npos);
  EXPECT_EQ(entry.find("baumeister"), std::string::npos);
  EXPECT_EQ(refresh_menu_entry(install, program).value_or(true), false);
}

TEST(DesktopEntry, ARemovedEntryStaysRemovedAndALineBreakIsRefused) {
  store::TestFolder folder;
  EXPECT_EQ(refresh_menu_entry(folder.path(), folder / "bin/plappino").value_or(true), false);
  EXPECT_FALSE(fs::exists(menu_entry_file(folder.path())));

  // Written out as it stands, this name would give the entry a second Exec line.
  const fs::path odd = folder / "a\nExec=/bin/evil";
  fs::create_directories(menu_entry_file(odd).parent_path());
  store::write_file(menu_entry_file(odd), "alt");
  EXPECT_FALSE(refresh_menu_entry(odd, odd / "bin/plappino").has_value());
  EXPECT_EQ(store::read_file(menu_entry_file(odd)), "alt");
}

}  // namespace
}  // namespace plappino::desktop
