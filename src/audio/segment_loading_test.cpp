/*
 * Writes small recordings into temporary folders and loads them back through `load_segments`. WAV
 * segments carry their index as their sample value, so the order and the range can be read off the
 * result. The m4a segments go through the platform's real encoder and decoder, so their samples
 * are compared with a tolerance while their lengths must match exactly.
 */
#include "audio/segment_loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "audio/segment_index.h"
#include "audio/wav.h"
#include "platform/converter.h"
#include "store/test_folder.h"

namespace plappino::audio {
namespace {

using store::TestFolder;
using store::write_file;

// Segment i holds 160 samples of the value i / 100.
void write_wav_segment(const std::filesystem::path& folder, uint32_t index) {
  const auto bytes = encode_wav(std::vector<float>(160, static_cast<float>(index) / 100.0f));
  write_file(folder / segment_file_name(index, ".wav"),
             std::string(bytes.begin(), bytes.end()));
}

std::vector<int> segment_values(const std::vector<float>& samples) {
  std::vector<int> values;
  for (size_t i = 0; i < samples.size(); i += 160) {
    values.push_back(static_cast<int>(std::lround(samples[i] * 100.0f)));
  }
  return values;
}

void write_m4a_segment(const std::filesystem::path& folder, uint32_t index, std::span<const float> samples) {
  const auto m4a = platform::encode_m4a(stored_samples(samples));
  // A fatal assertion needs a function that returns void, and it leaves only this helper, not the
  // calling test.
  ASSERT_TRUE(m4a) << m4a.error();
  write_file(folder / segment_file_name(index, ".m4a"), *m4a);
}

bool has_decoded_leftover(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find("decoded") != std::string::npos) return true;
  }
  return false;
}

TEST(LoadSegments, TakesTheRangeInIndexOrder) {
  TestFolder folder;
  std::string index;
  // The loop has no condition because `i >= 0` always holds for an unsigned number; the break at 0
  // comes before the decrement could wrap.
  for (uint32_t i = 25;; --i) {  // listed newest first: order comes from the index numbers
    write_wav_segment(folder.path(), i);
    index += std::to_string(i) + " 0.010\n";
    if (i == 0) break;
  }
  write_file(folder / "segments.txt", index);

  // The cases cover an excluded end, an end far past the last listed index, a range beyond all
  // segments and an empty range. The last two must succeed with no samples rather than fail.
  const struct {
    uint32_t first, end;
    std::vector<int> values;
  } cases[] = {
      {10, 20, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {24, 4294967295u, {24, 25}},
      {26, 30, {}},
      {5, 5, {}},
  };
  for (const auto& c : cases) {
    const auto samples = load_segments(folder.path(), c.first, c.end);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_EQ(segment_values(*samples), c.values) << c.first << ".." << c.end;
  }
}

TEST(LoadSegments, ReadsWavAndDecodedM4aSegments) {
  TestFolder folder;
  write_wav_segment(folder.path(), 4);
  write_m4a_segment(folder.path(), 5, std::vector<float>(16000, 0.25f));
  write_file(folder / "segments.txt", "4 0.010\n5 1.000\n");

  const auto samples = load_segments(folder.path(), 0, 10);
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_EQ(samples->size(), 160u + 16000u);
  // The WAV path is exact, so the expected value goes through the same 16-bit conversion as the
  // stored one.
  EXPECT_FLOAT_EQ((*samples)[0], sample_to_i16(0.04f) / 32768.0f);
  // AAC is lossy, hence the tolerance; the sample is taken from the middle of the segment, away
  // from its edges.
  EXPECT_NEAR((*samples)[160 + 8000], 0.25f, 0.02f);
  EXPECT_FALSE(has_decoded_leftover(folder.path()));
}

// Each AAC segment comes back with exactly the samples written into it, so
// later segments do not start late against the index and the level track.
TEST(LoadSegments, AacSegmentsDecodeToTheirWrittenLengths) {
  TestFolder folder;
  std::string index;
  std::vector<std::size_t> starts;
  std::size_t total = 0;
  for (uint32_t i = 0; i < 20; ++i) {
    // Lengths run from 4000 to 22943 samples and none is a multiple of 1024, the usual AAC frame
    // size, so padding left in by the decoder would show up in the total.
    const std::size_t length = 4000 + 997 * i;
    // Every other segment is silent: a segment that started late would
    // carry sound into the silent one after it.
    const float amplitude = i % 2 ? 0.0f : 0.3f;
    std::vector<float> tone(length);
    for (std::size_t k = 0; k < length; ++k)
      tone[k] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(k) / 16000.0));
    write_m4a_segment(folder.path(), i, tone);
    index += segment_line(i, length);
    starts.push_back(total);
    total += length;
  }
  write_file(folder / "segments.txt", index);

  const auto samples = load_segments(folder.path(), 0, 20);
  ASSERT_TRUE(samples) << samples.error();
  ASSERT_EQ(samples->size(), total);
  // Index 19 is odd and therefore silent, and by then any drift from the 19 segments before it
  // would have added up.
  const std::size_t last_silent = starts[19];
  float loudest = 0.0f;
  // Leaves out 200 samples, 12.5 ms, at either end and still covers 22543 of the segment's 22943
  // samples.
  for (std::size_t k = last_silent + 200; k < samples->size() - 200; ++k)
    loudest = std::max(loudest, std::fabs((*samples)[k]));
  EXPECT_LT(loudest, 0.01f) << "the last segment is silent where it is written";
  EXPECT_FALSE(has_decoded_leftover(folder.path()));
}

TEST(LoadSegments, Failures) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    std::string error;
  };
  // Each case spoils only segment 1. A directory named like the WAV passes the existence check, so
  // reading it fails with the system's text and the m4a is not tried.
  const Case cases[] = {
      {"listed segment without a file", [](const auto&) {}, "Segment ließ sich nicht lesen."},
      {"segment that is not a WAV",
       [](const auto& folder) { write_file(folder / "seg-00001.wav", "nothing of the kind"); },
       "keine WAV-Datei"},
      {"m4a the converter cannot decode",
       [](const auto& folder) { write_file(folder / "seg-00001.m4a", "not audio"); },
       "Segment ließ sich nicht lesen."},
      {"unreadable segment gives the system's text",
       [](const auto& folder) { std::filesystem::create_directory(folder / "seg-00001.wav"); },
       "Is a directory"},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    // Segment 0 is always readable, so an error also shows that one bad segment fails the whole
    // load instead of returning the part before it.
    write_wav_segment(folder.path(), 0);
    write_file(folder / "segments.txt", "0 0.010\n1 0.010\n");
    c.prepare(folder.path());
    const auto samples = load_segments(folder.path(), 0, 2);
    ASSERT_FALSE(samples) << c.name;
    EXPECT_EQ(samples.error(), c.error) << c.name;
    EXPECT_FALSE(has_decoded_leftover(folder.path())) << c.name;
  }
}

}  // namespace
}  // namespace plappino::audio
