#include "desktop/private_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "store/test_folder.h"

namespace plappino::desktop {
namespace {

namespace fs = std::filesystem;

// What lies at the folder's name before the program comes, and whether the
// program may use it.
struct Planted {
  std::string what;
  std::function<bool(const fs::path& name, const fs::path& elsewhere)> plant;  // false: cannot be set up here
  bool usable;
};

// A folder of the person's with these permissions.
auto folder_of_mode(unsigned mode) {
  return [mode](const fs::path& name, const fs::path&) {
    fs::create_directory(name);
    fs::permissions(name, fs::perms(mode));
    return true;
  };
}

const std::vector<Planted> kPlanted = {
    {"nothing", [](const fs::path&, const fs::path&) { return true; }, true},
    {"its own private folder", folder_of_mode(0700), true},
    {"a folder open to everyone", folder_of_mode(0777), false},
    {"a folder the group may read", folder_of_mode(0750), false},
    {"a link to a private folder",
     [](const fs::path& name, const fs::path& elsewhere) {
       fs::create_symlink(elsewhere, name);
       return true;
     },
     false},
    {"a file",
     [](const fs::path& name, const fs::path&) {
       store::write_file(name, "x");
       return true;
     },
     false},
    {"another user's private folder",
     [](const fs::path& name, const fs::path& elsewhere) {
       folder_of_mode(0700)(name, elsewhere);
       // Only the superuser can give a folder away.
       return ::chown(name.c_str(), 65534, 65534) == 0;
     },
     false},
};

TEST(PrivateFolder, OnlyAFolderOfThePersonsAloneIsUsedAndNothingIsWrittenThroughALink) {
  for (const auto& planted : kPlanted) {
    for (const bool nested : {false, true}) {
      SCOPED_TRACE(planted.what + (nested ? " inside a private folder" : ""));
      store::TestFolder root;
      const fs::path elsewhere = root / "elsewhere";
      fs::create_directory(elsewhere);
      fs::permissions(elsewhere, fs::perms(0700));
      const fs::path parent = root / "parent";
      const fs::path name = parent / "icons";
      fs::create_directory(parent);
      fs::permissions(parent, fs::perms(0700));
      if (!planted.plant(name, elsewhere)) continue;

      auto folder = nested ? PrivateFolder::open(parent).value().folder("icons") : PrivateFolder::open(name);
      ASSERT_EQ(folder.has_value(), planted.usable) << (folder ? "" : folder.error());
      EXPECT_TRUE(fs::is_empty(elsewhere));
      if (!folder) continue;
      EXPECT_EQ(folder->path(), name);
      EXPECT_EQ(store::mode_of(name), 0700u);
      ASSERT_TRUE(folder->write("a.svg", "<svg/>").has_value());
      EXPECT_EQ(store::read_file(name / "a.svg"), "<svg/>");
      EXPECT_EQ(store::mode_of(name / "a.svg") & 077, 0u);
    }
  }
}

// A runtime folder is used to hold the program's folder only where no one
// else could move that folder aside: the person's own, which only they may
// write in.
TEST(PrivateFolder, OnlyAnOwnFolderNoOneElseMayWriteInHoldsTheProgramsFolder) {
  struct Case {
    std::string what;
    std::function<bool(const fs::path& name, const fs::path& elsewhere)> plant;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&, const fs::path&) { return true; }, false},
      {"its own private folder", folder_of_mode(0700), true},
      {"its own folder others may read", folder_of_mode(0755), true},
      {"a folder the group may write in", folder_of_mode(0770), false},
      {"a folder everyone may write in", folder_of_mode(0707), false},
      {"a folder everyone may write in, sticky", folder_of_mode(01777), false},
      {"a link to its own private folder",
       [](const fs::path& name, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere, name);
         return true;
       },
       false},
      {"another user's private folder", kPlanted.back().plant, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store::TestFolder root;
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms(0700));
    if (!c.plant(root / "run", elsewhere)) continue;
    EXPECT_EQ(is_own_unshared_folder(root / "run"), c.holds);
  }
}

// The folder is made with its parents where the data folder is still missing.
TEST(PrivateFolder, MissingParentsAreMade) {
  store::TestFolder root;
  const auto folder = PrivateFolder::open(root / "data" / "plappino" / "tray");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(store::mode_of(root / "data" / "plappino" / "tray"), 0700u);
}

// A link someone put at a file's name is replaced, never written through;
// an older file is replaced whole.
TEST(PrivateFolder, AFileReplacesALinkOfItsNameAndAnOlderFile) {
  store::TestFolder root;
  store::write_file(root / "precious.txt", "mine");
  auto folder = PrivateFolder::open(root / "icons");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  fs::create_symlink(root / "precious.txt", root / "icons" / "a.svg");
  EXPECT_FALSE(folder->has_file("a.svg"));

  ASSERT_TRUE(folder->write("a.svg", "<svg/>").has_value());
  EXPECT_EQ(store::read_file(root / "precious.txt"), "mine");
  EXPECT_FALSE(fs::is_symlink(root / "icons" / "a.svg"));
  EXPECT_TRUE(folder->has_file("a.svg"));
  ASSERT_TRUE(folder->write("a.svg", "<svg></svg>").has_value());
  EXPECT_EQ(store::read_file(root / "icons" / "a.svg"), "<svg></svg>");

  folder->remove("a.svg");
  EXPECT_FALSE(folder->has_file("a.svg"));
  // Nothing but the written files was left behind.
  EXPECT_TRUE(fs::is_empty(root / "icons"));
}

TEST(PrivateFolder, NamesThatLeaveTheFolderAreRefused) {
  store::TestFolder root;
  auto folder = PrivateFolder::open(root / "icons");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  for (const std::string name : {"", ".", "..", "../x", "a/b"}) {
    EXPECT_FALSE(folder->write(name, "x").has_value()) << name;
    EXPECT_FALSE(folder->folder(name).has_value()) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace plappino::desktop
