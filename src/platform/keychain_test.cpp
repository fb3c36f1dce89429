/*
 * Exercises the keychain with its items in memory, so no keyring is needed. The tests drive the
 * public calls and use keychain_sim to plant bytes, fail writes or inspect what is stored. The
 * path rule is tried against real folders and markers made in a test folder.
 */
#include "platform/keychain.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/install_marker.h"
#include "store/test_folder.h"

namespace plappino::platform {
namespace {

// The keychain state is shared by the whole process, so it is reset on both sides: no test
// inherits items or controls, and none are left behind.
class Keychain : public ::testing::Test {
 protected:
  Keychain() { keychain_sim::reset(); }
  ~Keychain() override { keychain_sim::reset(); }
};

TEST_F(Keychain, KeepsOneItemPerAccount) {
  ASSERT_TRUE(keychain_set("calendar", "first"));
  ASSERT_TRUE(keychain_set("calendar", "second"));
  ASSERT_TRUE(keychain_set("inst-1", "token"));
  EXPECT_EQ(keychain_get("calendar"), "second");
  EXPECT_EQ(keychain_get("inst-1"), "token");
  EXPECT_EQ(keychain_sim::item_count(), 2u);

  keychain_delete("calendar");
  // Deleting an item twice, or one that never existed, must pass silently and leave the other
  // account alone.
  keychain_delete("calendar");
  keychain_delete("never-set");
  EXPECT_EQ(keychain_get("calendar"), std::nullopt);
  EXPECT_EQ(keychain_sim::item_count(), 1u);
}

TEST_F(Keychain, EmptyOrInvalidDataReadsAsNoItem) {
  keychain_sim::put_item("empty", "");
  // The same word in two encodings: F6 alone is Latin-1 and invalid as UTF-8, while C3 B6 is the
  // valid two-byte form. put_item is used because it stores the bytes unchecked.
  keychain_sim::put_item("latin1", "K\xF6ln");
  keychain_sim::put_item("utf8", "K\xC3\xB6ln");
  EXPECT_EQ(keychain_get("empty"), std::nullopt);
  EXPECT_EQ(keychain_get("latin1"), std::nullopt);
  EXPECT_EQ(keychain_get("utf8"), "K\xC3\xB6ln");
  EXPECT_EQ(keychain_get("missing"), std::nullopt);
}

TEST_F(Keychain, FailingWritesReportTheStatusAndChangeNothing) {
  ASSERT_TRUE(keychain_set("calendar", "kept"));
  keychain_sim::fail_writes(-25308);
  auto result = keychain_set("calendar", "new");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("-25308"), std::string::npos);
  EXPECT_EQ(keychain_get("calendar"), "kept");
  keychain_sim::fail_writes(0);
  EXPECT_TRUE(keychain_set("calendar", "new"));
}

TEST_F(Keychain, ReadOverrideReturnsOtherBytes) {
  ASSERT_TRUE(keychain_set("inst-1", "token"));
  keychain_sim::override_read("inst-1", "other");
  EXPECT_EQ(keychain_get("inst-1"), "other");
  // item() reads the map directly, which shows that the override hides the stored secret without
  // changing it.
  EXPECT_EQ(keychain_sim::item("inst-1"), "token");
}

TEST_F(Keychain, AppBundleRuleOnTheExecutablePath) {
  store::TestFolder folder;
  std::filesystem::create_directories(folder / "installed/bin");
  // The search climbs from installed/bin/plappino through bin to installed, where this regular
  // file ends it. The executables themselves are never created, as only the marker has to exist.
  store::write_file(folder / "installed" / std::string(kInstallMarker), "plappino\n");
  std::filesystem::create_directories(folder / "linked/bin");
  std::filesystem::create_symlink(folder / "installed" / std::string(kInstallMarker),
                                  folder / "linked" / std::string(kInstallMarker));
  const std::string installed = (folder / "installed/bin/plappino").string();
  const std::string linked = (folder / "linked/bin/plappino").string();
  const std::string build = (folder / "build/plappino").string();

  struct Case {
    std::string path;
    bool counts;
  };
  const Case cases[] = {
      {"/Applications/Plappino.app/Contents/MacOS/Plappino", true},
      {"/Users/anna/Downloads/Plappino.app/Contents/MacOS/Plappino", true},
      {"/Applications/Plappino.app/Contents/Resources/plappino", false},
      {installed, true},
      {linked, false},  // a marker that only points elsewhere is not the folder's own
      {build, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_bundle_executable(c.path), c.counts) << c.path;

  // The fixture's reset leaves the keyring out of use, which alone makes the unforced answer
  // false.
  EXPECT_FALSE(in_app_bundle()) << "this test does not run from a bundle";
  keychain_sim::force_in_app_bundle(true);
  EXPECT_TRUE(in_app_bundle());
  // None lifts the forced answer, which differs from forcing false: the real test runs again.
  keychain_sim::force_in_app_bundle(std::nullopt);
  EXPECT_FALSE(in_app_bundle());
}

}  // namespace
}  // namespace plappino::platform
