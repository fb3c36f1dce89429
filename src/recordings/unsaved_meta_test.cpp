#include "recordings/unsaved_meta.h"

#include <gtest/gtest.h>

#include "recordings/test_recordings.h"
#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

namespace fs = std::filesystem;

// A record kept for `id` below `root`, over a file that shows the state before.
fs::path with_kept_record(const fs::path& root, const std::string& id) {
  const fs::path folder = add_recording(root, new_meta(id, RecordingKind::dictation, RecordingState::pending));
  Meta later = *read_meta(folder);
  later.attempts = 4;
  keep_as_unsaved(folder, later);
  EXPECT_TRUE(unsaved_meta(folder)) << id;
  return folder;
}

TEST(UnsavedMetaTest, AKeptRecordGoesWithItsFolder) {
  const store::TestFolder root;

  // Removed, then asked about: nothing is there, and nothing is written back.
  const fs::path asked = with_kept_record(root.path(), "1-a");
  fs::remove_all(asked);
  EXPECT_FALSE(unsaved_meta(asked));
  EXPECT_FALSE(current_meta(asked));
  EXPECT_FALSE(write_unsaved_meta(asked));
  EXPECT_FALSE(fs::exists(asked));

  // Removed and never asked about: let go all the same, which a folder made
  // again in its place shows (a look-up there would find it alive).
  const fs::path forgotten = with_kept_record(root.path(), "2-b");
  const fs::path stays = with_kept_record(root.path(), "3-c");
  fs::remove_all(forgotten);
  forget_unsaved_meta_of_removed_folders();
  (void)add_recording(root.path(), new_meta("2-b", RecordingKind::dictation, RecordingState::pending));
  EXPECT_FALSE(unsaved_meta(forgotten));
  ASSERT_TRUE(unsaved_meta(stays));
  EXPECT_EQ(unsaved_meta(stays)->attempts, 4u);

  // A save into a folder removed meanwhile keeps nothing.
  const fs::path gone = root.path() / "4-d";
  EXPECT_FALSE(save_meta(gone, new_meta("4-d", RecordingKind::dictation, RecordingState::pending)));
  fs::create_directories(gone);
  EXPECT_FALSE(unsaved_meta(gone));

  EXPECT_TRUE(write_unsaved_meta(stays));
  EXPECT_EQ(read_meta(stays)->attempts, 4u);
}

}  // namespace
}  // namespace plappino::recordings
