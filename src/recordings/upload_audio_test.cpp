/*
 * Checks which source an upload is built from: the AAC kept from a capture, a single AAC segment
 * as stored, or a new encoding of the samples. Each test fills a temporary folder with segments
 * and their index, asks for a half-open range and compares bytes, length or decoded samples.
 * Lengths are compared exactly, since both sides divide the same whole sample count by 16000.
 */
#include "recordings/upload_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/capture_audio.h"
#include "audio/segment_index.h"
#include "audio/segment_loading.h"
#include "audio/wav.h"
#include "platform/converter.h"
#include "recordings/test_recordings.h"
#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

namespace fs = std::filesystem;
using server::ApiError;
using server::ApiErrorKind;

// A sine at 16000 samples a second; its peak of 8000 stays well inside the 16-bit range.
std::vector<std::int16_t> tone(std::size_t count, double hz) {
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hz * double(i) / 16000));
  return out;
}

// Segment `index` stored as AAC, as the segment writer leaves it.
void add_m4a_segment(const fs::path& folder, std::uint32_t index, const std::vector<std::int16_t>& samples) {
  // Both writes are needed: `build_upload_audio` learns of a segment from its index line and then
  // opens the file by its number.
  store::write_file(audio::segment_path(folder, index, ".m4a"), platform::encode_m4a(samples).value());
  store::write_file(folder / audio::kSegmentIndexFile, store::read_file(folder / audio::kSegmentIndexFile) +
                                                          audio::segment_line(index, samples.size()));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before a test compares them.
  std::ranges::sort(names);
  return names;
}

// A range of one AAC segment already is its upload: the segment goes as it is.
TEST(BuildUploadAudio, OneAacSegmentIsSentAsItIs) {
  store::TestFolder folder;
  // 17001 samples are 16 AAC frames of 1024 and 617 more, so the exact length expected below shows
  // that the padding of the last frame is not counted.
  add_m4a_segment(folder.path(), 3, tone(17001, 300));
  const auto audio = build_upload_audio(folder.path(), 3, 4);
  ASSERT_TRUE(audio) << audio.error().text;
  EXPECT_EQ(audio->bytes, store::read_file(folder / "seg-00003.m4a"));
  EXPECT_EQ(audio->seconds, 17001 / 16000.0);
  EXPECT_EQ(audio->file_name, "audio.m4a");
  EXPECT_EQ(audio->content_type, "audio/mp4");
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"seg-00003.m4a", "segments.txt"}))
      << "no temporary file";
}

// Several segments, or one left as WAV, become one m4a of their samples in
// index order.
TEST(BuildUploadAudio, SeveralSegmentsBecomeOneAacOfTheirSamples) {
  store::TestFolder folder;
  add_m4a_segment(folder.path(), 0, tone(16000, 300));
  add_segment(folder.path(), 1, 8000);  // a WAV: its conversion had failed
  add_m4a_segment(folder.path(), 2, tone(24000, 500));
  struct Case {
    std::uint32_t first, end;
    std::size_t samples;
  };
  // The end is exclusive: 0 to 3 gives 16000 + 8000 + 24000 = 48000 samples, 1 to 3 gives 32000.
  // The range 1 to 2 holds one segment too, but its WAV rules out sending it as it is, so it is
  // encoded.
  for (const Case c : {Case{0, 3, 48000}, Case{1, 2, 8000}, Case{1, 3, 32000}}) {
    const auto audio = build_upload_audio(folder.path(), c.first, c.end);
    ASSERT_TRUE(audio) << audio.error().text;
    EXPECT_EQ(audio->seconds, c.samples / 16000.0) << c.first;
    EXPECT_NE(audio->bytes.find("ftypM4A"), std::string::npos) << c.first;
    const auto decoded = platform::decode_m4a_bytes(audio->bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->size(), c.samples) << c.first;
  }
  EXPECT_FALSE(fs::exists(folder / "tmp"));
}

// What a capture encoded while writing goes as it is, once; a later upload
// of the same segments (a retry) builds its own.
TEST(BuildUploadAudio, TheAacOfTheWholeCaptureGoesOnce) {
  store::TestFolder folder;
  add_m4a_segment(folder.path(), 0, tone(16000, 300));
  add_m4a_segment(folder.path(), 1, tone(8000, 300));
  // The kept bytes are plain words no encoder would produce, so finding them in an upload proves
  // where it came from. The second capture has the same indexes in another folder and must neither
  // be picked nor displace the first.
  audio::keep_capture_audio({folder.path(), {0, 1}, "the whole capture", 24000});
  audio::keep_capture_audio({folder / "other", {0, 1}, "another capture", 24000});

  const auto first = build_upload_audio(folder.path(), 0, 2);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->bytes, "the whole capture");
  EXPECT_EQ(first->seconds, 1.5);
  // The first call took the kept audio, so this one encodes both segments: 16000 + 8000 samples.
  const auto again = build_upload_audio(folder.path(), 0, 2);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(platform::decode_m4a_bytes(again->bytes).value().size(), 24000u);

  // Kept audio must cover exactly the segments asked for; index 1 alone does not serve a range
  // that also holds 0.
  audio::keep_capture_audio({folder.path(), {1}, "only the second", 8000});
  EXPECT_NE(build_upload_audio(folder.path(), 0, 2)->bytes, "only the second") << "other segments";
}

TEST(BuildUploadAudio, FailuresAreTemporary) {
  store::TestFolder folder;
  add_m4a_segment(folder.path(), 0, tone(16000, 300));
  add_m4a_segment(folder.path(), 1, tone(16000, 300));
  // The index still lists segment 1, so it stays in the range and fails only when its file is
  // read.
  store::write_file(folder / "seg-00001.m4a", "not audio");
  // Segment 0 is good, yet one unreadable segment fails the whole upload; no shortened audio goes
  // out.
  EXPECT_EQ(build_upload_audio(folder.path(), 0, 2).error(),
            (ApiError{ApiErrorKind::Temporary, "Aufnahme ließ sich nicht lesen."}));
  EXPECT_EQ(build_upload_audio(folder.path(), 1, 2).error(),
            (ApiError{ApiErrorKind::Temporary, "Aufnahme ließ sich nicht lesen."}))
      << "a segment that does not decode is not sent as it is";
  // Declared after the segments are written, as writing them needs the encoder. Segment 0 is good
  // AAC, yet the conversion error is expected, so with a failing converter it is not sent as it is
  // either.
  platform::ScopedFailingConverter failing;
  EXPECT_EQ(build_upload_audio(folder.path(), 0, 1).error(),
            (ApiError{ApiErrorKind::Temporary, "Aufnahme ließ sich nicht umwandeln."}));
}

}  // namespace
}  // namespace plappino::recordings
