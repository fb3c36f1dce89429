/*
 * Checks that changed archive switches reach archive.json in the store folder, and that only a
 * saved change wakes the worker.
 */
#include "app/team_archive.h"

#include <gtest/gtest.h>

#include "archive/membership.h"
#include "platform/keychain.h"
#include "store/test_folder.h"

namespace plappino::app {
namespace {

class TeamArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::keychain_sim::force_in_app_bundle(false); }
  void TearDown() override { platform::keychain_sim::reset(); }

  store::TestFolder folder;
  Core core{store::open_store(folder.path()), server::build_api_client("http://127.0.0.1:9"),
            store::default_settings()};
};

TEST_F(TeamArchiveTest, SavedSwitchesWakeTheWorker) {
  // No membership has been saved yet, so the change fails and must leave the wake signal unset.
  EXPECT_FALSE(change_archive_settings(core, {.share_meetings = false}));
  EXPECT_FALSE(core.wake->try_take()) << "nothing saved, nothing to upload";

  ASSERT_TRUE(archive::save_archive_settings(app_archive_store(core), archive::Device{.team_id = "t", .key = ""}));
  ASSERT_TRUE(change_archive_settings(core, {.share_meetings = false, .dictations = true}));
  EXPECT_TRUE(core.wake->try_take());
  // Read back through the folder's own path, not `app_archive_store`, which shows that both lead
  // to the same file.
  const auto device = archive::load_archive_settings(archive::archive_store(folder.path()));
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->dictations);
  EXPECT_EQ(app_archive_store(core).file(), folder / "archive.json");
}

}  // namespace
}  // namespace plappino::app
