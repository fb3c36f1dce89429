/*
 * Runs the rename_speaker command against recordings on disk and checks three effects: the stored
 * name, the archive's list of meetings to send again, and the worker's wake-up. Success answers
 * null, and a refusal answers a text that begins with ERROR.
 */
#include "app/speaker_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "app/team_archive.h"
#include "archive/membership.h"
#include "platform/keychain.h"
#include "recordings/meta.h"
#include "recordings/test_recordings.h"
#include "recordings/speakers.h"

namespace plappino::app {
namespace {

class RenameSpeakerCommand : public ::testing::Test {
 protected:
  RenameSpeakerCommand() {
    platform::keychain_sim::force_in_app_bundle(false);
    for (const std::string id : {"m-sent", "m-local"}) {
      auto meta = recordings::new_meta(id, recordings::RecordingKind::meeting, recordings::RecordingState::done);
      // Only a label found in the lines can be renamed, which is why "Sprecher 2" is refused
      // below.
      meta.lines = {{"Sprecher 1", 0, 2, "Hallo"}};
      recordings::add_recording(f.home_.recordings(), meta);
    }
  }
  ~RenameSpeakerCommand() override { platform::keychain_sim::reset(); }

  // Empty both without an archive record and with nothing marked, so the last test loads the
  // record itself.
  std::vector<std::string> resend() const {
    const auto device = archive::load_archive_settings(app_archive_store(f.core_));
    return device ? device->resend : std::vector<std::string>{};
  }

  CommandFixture f;
};

TEST_F(RenameSpeakerCommand, AnUploadedMeetingIsMarkedForUploadAgain) {
  ASSERT_TRUE(archive::save_archive_settings(app_archive_store(f.core_),
                                             archive::Device{.team_id = "t", .key = "", .sent = {"m-sent"}}));
  struct Case {
    std::string id;
    std::vector<std::string> resend;
    bool woken;
  };
  // The worker is woken even for m-local, because the command notifies whenever marking succeeds,
  // and having nothing to mark is a success. Renaming m-sent twice leaves a single entry.
  const Case cases[] = {
      {"m-local", {}, true},  // never uploaded: nothing to mark
      {"m-sent", {"m-sent"}, true},
      {"m-sent", {"m-sent"}, true},  // marked once
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.result("rename_speaker", {{"id", c.id}, {"label", "Sprecher 1"}, {"name", "Anna"}}), nullptr) << c.id;
    EXPECT_EQ(resend(), c.resend) << c.id;
    EXPECT_EQ(f.core_.wake->try_take(), c.woken) << c.id;
  }
}

TEST_F(RenameSpeakerCommand, WithoutArchiveTheNameIsStillSaved) {
  EXPECT_EQ(f.result("rename_speaker", {{"id", "m-sent"}, {"label", "Sprecher 1"}, {"name", "Anna"}}), nullptr);
  EXPECT_EQ(recordings::read_speaker_names(f.home_.recordings() / "m-sent")->at("Sprecher 1"), "Anna");
  // Renaming must not create an archive record where none was set up.
  EXPECT_TRUE(archive::load_archive_settings(app_archive_store(f.core_)) == std::nullopt) << "no record made";
  EXPECT_EQ(f.result("rename_speaker", {{"id", "m-sent"}, {"label", "Sprecher 2"}, {"name", "Bea"}}),
            "ERROR: Diesen Sprecher gibt es nicht.");
}

}  // namespace
}  // namespace plappino::app
