// The application's side of the archive: Core's client and installation,
// archive.json in its data folder, and the worker's step over its recordings.
#include "app/core.h"
#include "app/team_archive.h"
#include "archive_fixture.h"
#include "recordings/recordings_store.h"
#include "store/private_files.h"
#include "support/private_modes.h"

namespace plappino::archive {
namespace {

TEST_F(ArchiveTest, TheWorkersStepUploadsTheApplicationsRecordings) {
  platform::keychain_sim::force_in_app_bundle(true);
  store::keep_new_files_private();  // as the program's entry does
  store::TestFolder data;
  app::Core core{store::open_store(data.path()), server::build_api_client(fake.base()), store::default_settings()};
  const auto step = app::archive_worker_step(core);
  EXPECT_TRUE(step(1)) << "no membership is no failure";

  ASSERT_TRUE(enable_archive(app::archive_server(core), app::app_archive_store(core), 1000));
  EXPECT_TRUE(platform::keychain_sim::item("archive-team-1")) << "from the bundle, in the keychain";
  const auto folder = data / "recordings" / "2000-aaaaaaaa";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(recordings::write_meta(folder, meeting("2000-aaaaaaaa", 2000)));
  EXPECT_TRUE(step(2));
  EXPECT_TRUE(read_item("2000-aaaaaaaa", *load_team_key(true, *load_archive_settings(archive_store(data.path())))));
  // The membership with its list of uploads is the person's alone, like all beside it.
  EXPECT_TRUE(std::filesystem::exists(data / "archive.json"));
  EXPECT_EQ(test_support::entries_not_private(data.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace plappino::archive
