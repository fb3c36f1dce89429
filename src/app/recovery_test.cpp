/*
 * Builds recording folders in the states a crash can leave behind, runs recovery over them and
 * checks the files, the segment index and the stored record afterwards. Most tests go through
 * recover_all, which lists the folders and recovers them in one go; the test of later folders
 * separates the two steps to add recordings in between. The last test covers the temporaries of
 * atomic writes, without any recording.
 */
#include "app/recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "audio/segment_index.h"
#include "audio/wav.h"
#include "recordings/meta.h"
#include "recordings/test_recordings.h"
#include "store/test_folder.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;
using store::read_file;
using store::write_file;

// The end time given to interrupted recordings. It differs from the creation time used below, so
// the two cannot be confused in a check.
constexpr std::uint64_t kNow = 1'734'000'000'000;

// Recovery of everything in `recordings` now, as at a start.
std::size_t recover_all(const fs::path& recordings) {
  // Fresh claims that nobody holds, so recovery never has to wait for one and skips nothing.
  store::RecordingClaims claims;
  return recover_recordings(recordings, list_left_folders(recordings), claims, kNow).resumed;
}

// The id also becomes the folder's name, which is what the start list and the claims go by.
fs::path make_recording(const fs::path& recordings, const std::string& id, recordings::RecordingState state) {
  recordings::Meta meta = recordings::new_meta(id, recordings::RecordingKind::dictation, state);
  meta.created_at = 1'733'000'000'000;
  return recordings::add_recording(recordings, meta);
}

// A closed segment of half a second.
std::string half_second_wav() {
  // 8000 samples at 16 kHz are 0.5 s, which the index writes as "0.500".
  const auto bytes = audio::encode_wav(std::vector<float>(8000, 0.1f));
  return std::string(bytes.begin(), bytes.end());
}

TEST(RecoveryTest, ClosesPartsListsAndConvertsSegmentsAndQueuesTheRecordingAgain) {
  store::TestFolder data;
  const auto recordings = data / "recordings";
  const auto folder = make_recording(recordings, "1733000000000-0000abcd", recordings::RecordingState::recording);
  // Segment 0 listed but never converted; the index's last line torn by a crash.
  write_file(folder / "seg-00000.wav", half_second_wav());
  // The last line has no line feed. Recovery must end it before adding segment 2, or the two would
  // run together as "7 0.22 0.500".
  write_file(folder / "segments.txt", "0 0.500\n7 0.2");
  // 44 bytes are the WAV header alone, so this part holds no sound.
  write_file(folder / "seg-00001.part.wav", std::string(44, '\0'));
  write_file(folder / "seg-00002.wav", half_second_wav());
  // This and the next file are leftovers of conversions that were cut off; they are removed, not
  // completed.
  write_file(folder / "seg-00003.m4a.tmp", "half");
  write_file(folder / "seg-00004.decoded.wav", "tmp");

  EXPECT_EQ(recover_all(recordings), 1u);

  EXPECT_TRUE(fs::exists(folder / "seg-00000.m4a"));
  EXPECT_FALSE(fs::exists(folder / "seg-00000.wav"));
  EXPECT_FALSE(fs::exists(folder / "seg-00001.part.wav")) << "a header without audio goes";
  EXPECT_TRUE(fs::exists(folder / "seg-00002.wav")) << "listed now, converted at a later pass";
  EXPECT_FALSE(fs::exists(folder / "seg-00003.m4a.tmp"));
  EXPECT_FALSE(fs::exists(folder / "seg-00004.decoded.wav"));
  // The torn line stays as it was, now closed, and the unlisted segment follows it. The empty part
  // 1 gets no entry.
  EXPECT_EQ(read_file(folder / "segments.txt"), "0 0.500\n7 0.2\n2 0.500\n");
  EXPECT_FALSE(fs::exists(folder / "seg-00002.m4a"));

  const auto meta = recordings::read_meta(folder);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->state, recordings::RecordingState::pending);
  EXPECT_EQ(meta->ended_at, kNow);
  // Zero makes the recording due at once.
  EXPECT_EQ(meta->next_try, 0u);
}

TEST(RecoveryTest, AnOpenPartWithAudioIsClosedListedAndConverted) {
  store::TestFolder data;
  const auto recordings = data / "recordings";
  const auto folder = make_recording(recordings, "1733000000000-00000001", recordings::RecordingState::recording);
  // 44 header bytes and 16,000 bytes of sound: 8000 samples of two bytes, or 0.5 s at 16 kHz. The
  // header is all zeros, so the length has to come from the file's size.
  write_file(folder / "seg-00001.part.wav", std::string(16044, '\0'));

  recover_all(recordings);

  // Unlike a closed but unlisted WAV, which waits for a later pass, an open part is converted in
  // the same one.
  EXPECT_TRUE(fs::exists(folder / "seg-00001.m4a"));
  EXPECT_EQ(audio::read_segments(folder), (std::vector<audio::SegmentEntry>{{1, 0.5}}));
}

TEST(RecoveryTest, ConvertedSegmentsLoseTheirWavAndFinishedRecordingsKeepTheirState) {
  store::TestFolder data;
  const auto recordings = data / "recordings";
  const auto folder = make_recording(recordings, "1733000000000-00000002", recordings::RecordingState::done);
  write_file(folder / "segments.txt", "0 1.000\n");
  // The m4a beside it settles the matter: the WAV is removed without being converted, so its
  // content does not count.
  write_file(folder / "seg-00000.wav", std::string(100, '\0'));
  write_file(folder / "seg-00000.m4a", "aac");
  // Kept as text, so that any rewriting of the record that changes it would show, not just a
  // changed state.
  const std::string meta_before = read_file(folder / "meta.json");

  EXPECT_EQ(recover_all(recordings), 0u);
  EXPECT_FALSE(fs::exists(folder / "seg-00000.wav"));
  EXPECT_EQ(read_file(folder / "meta.json"), meta_before);
  EXPECT_EQ(read_file(folder / "seg-00000.m4a"), "aac") << "a converted segment is not converted again";
}

TEST(RecoveryTest, DiscardedFoldersGoButNeverThroughALink) {
  store::TestFolder data;
  const auto recordings = data / "recordings";
  // Its state is still recording, yet the count below is 0: discarded folders are removed before
  // recordings are queued again.
  const auto discarded = make_recording(recordings, "1733000000000-00000003", recordings::RecordingState::recording);
  write_file(discarded / "discarded", "");
  const auto elsewhere = data / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "discarded", "");
  write_file(elsewhere / "keep.txt", "mine");
  // The start list takes in the link's name too, so it is the check for links during removal that
  // protects the target.
  fs::create_directory_symlink(elsewhere, recordings / "link");

  EXPECT_EQ(recover_all(recordings), 0u);
  EXPECT_FALSE(fs::exists(discarded));
  EXPECT_EQ(read_file(elsewhere / "keep.txt"), "mine");
}

TEST(RecoveryTest, FoldersMadeAfterTheStartListAreNeverTouched) {
  store::TestFolder data;
  const auto recordings = data / "recordings";
  const auto left = make_recording(recordings, "1733000000000-00000004", recordings::RecordingState::recording);
  write_file(left / "seg-00000.part.wav", std::string(16044, '\0'));
  // Must be taken before the next two folders are made; being absent from this list is all that
  // protects them.
  const auto at_start = list_left_folders(recordings);
  // This run's dictation, still recording, and one it discarded meanwhile.
  const auto running = make_recording(recordings, "1734000000000-00000005", recordings::RecordingState::recording);
  write_file(running / "seg-00000.part.wav", std::string(16044, '\0'));
  const auto discarded = make_recording(recordings, "1734000000000-00000006", recordings::RecordingState::recording);
  write_file(discarded / "discarded", "");
  const std::string running_meta = read_file(running / "meta.json");

  store::RecordingClaims claims;
  // Only the first folder counts, although the running one has the same state and an open part as
  // well.
  EXPECT_EQ(recover_recordings(recordings, at_start, claims, kNow).resumed, 1u);

  EXPECT_EQ(recordings::read_meta(left)->state, recordings::RecordingState::pending);
  EXPECT_EQ(read_file(running / "meta.json"), running_meta);
  EXPECT_TRUE(fs::exists(running / "seg-00000.part.wav"));
  EXPECT_FALSE(fs::exists(running / "segments.txt"));
  EXPECT_TRUE(fs::exists(discarded)) << "its capture may still be ending";
  EXPECT_FALSE(claims.is_claimed("1733000000000-00000004")) << "held only while it was worked on";
}

TEST(RecoveryTest, AMissingRecordingsFolderIsCreated) {
  store::TestFolder data;
  // Listing the folders creates the missing directory, so recovery then finds it empty.
  EXPECT_EQ(recover_all(data / "recordings"), 0u);
  EXPECT_TRUE(fs::is_directory(data / "recordings"));
}

TEST(RecoveryTest, TemporariesOfInterruptedWritesOfEndedProcessesAreRemoved) {
  store::TestFolder data;
  const std::string own = std::to_string(::getpid());
  // 2^22 + 1 lies beyond Linux's largest process id, so no process has it.
  for (const char* name : {"settings.tmp4194305-0", "history.tmp4194305-12"}) write_file(data / name, "privat");
  // Each name misses the pattern or the condition in one way: the process is this one and alive,
  // there is no ".tmp", no process id, no dash, a counter that is not a number, or nothing before
  // ".tmp".
  const std::vector<std::string> kept = {"settings.tmp" + own + "-3", "settings.json", "a.tmp", "a.tmp12",
                                         "a.tmp1-x", ".tmp1-2"};
  for (const auto& name : kept) write_file(data / name, "bleibt");

  remove_interrupted_writes(data.path());

  EXPECT_FALSE(fs::exists(data / "settings.tmp4194305-0"));
  EXPECT_FALSE(fs::exists(data / "history.tmp4194305-12"));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(data / name)) << name;
}

}  // namespace
}  // namespace plappino::app
