/*
 * Checks the level track from the single byte up to the file on disk. Most tests write through a
 * LevelsWriter into a fresh folder and look at the stored bytes, the carried-over count or the
 * pairs read back.
 */
#include "audio/levels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio/test_signals.h"
#include "store/test_folder.h"

namespace plappino::audio {
namespace {

using store::read_file;
using store::TestFolder;
using store::write_file;

// Alternates between -1 and 1 every 8 samples, so the mean square of any stretch is exactly 1,
// which is 0 dB or byte 100.
std::vector<float> square_wave(size_t count) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = (i / 8) % 2 ? 1.0f : -1.0f;
  return out;
}

TEST(LevelByte, DecibelsPlusHundredWithinZeroToHundred) {
  // 4.0 would come to 106 and is cut to 100; 1e-11 lies below the floor and gives 0 like silence.
  const std::pair<double, uint8_t> cases[] = {
      {1.0, 100},  {4.0, 100},    {0.1, 90},      {1e-10, 0}, {0.0, 0},
      {1e-11, 0},  {0.01, 80},    {0.0001, 60},
      {std::pow(10.0, -0.45), 96},  // -4.5 dB: half rounds away from zero
      {std::pow(10.0, -0.44), 96},  {std::pow(10.0, -0.46), 95},
  };
  for (const auto& [mean_square, byte] : cases) EXPECT_EQ(level_byte(mean_square), byte) << mean_square;
}

TEST(LevelsTrack, RecordsPerHundredMilliseconds) {
  struct Case {
    const char* name;
    std::vector<float> microphone;
    std::vector<float> system;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"full-scale microphone, silent system", square_wave(16000), std::vector<float>(16000, 0.0f),
       [] {
         std::vector<uint8_t> b;
         for (int i = 0; i < 10; ++i) b.insert(b.end(), {100, 0});
         return b;
       }()},
      {"silence on both", std::vector<float>(3200, 0.0f), std::vector<float>(3200, 0.0f),
       {0, 0, 0, 0}},
      {"system missing counts as silence, divisor stays 1600", std::vector<float>(1600, 0.1f),
       std::vector<float>(800, 1.0f), {80, 97}},  // 0.5 mean square is -3 dB
      {"no full window yet", std::vector<float>(1599, 1.0f), {}, {}},
  };
  for (const auto& c : cases) {
    // A new folder for each row, since the writer appends and would otherwise add to the previous
    // row's records.
    TestFolder folder;
    auto writer = create_levels_file(folder.path());
    write_levels(writer, c.microphone, c.system);
    const auto stored = read_file(folder / "levels.bin");
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), c.bytes) << c.name;
  }
}

TEST(LevelsTrack, WindowCarriesOverBetweenCycles) {
  TestFolder folder;
  auto writer = create_levels_file(folder.path());
  // 4000 samples are two windows of 1600 and 800 left over: two records of two bytes, and a count
  // of 800.
  write_levels(writer, std::vector<float>(4000, 1.0f), {});
  EXPECT_EQ(read_file(folder / "levels.bin").size(), 4u);
  EXPECT_EQ(writer.count, 800u);
  // The 800 waiting samples and these 800 complete the third window.
  write_levels(writer, std::vector<float>(800, 1.0f), {});
  EXPECT_EQ(read_file(folder / "levels.bin").size(), 6u);
  EXPECT_EQ(writer.count, 0u);
}

TEST(LevelsTrack, ExistingTrackIsContinued) {
  TestFolder folder;
  // One earlier record: 0x50 is 80, read back as -20 dB, and 0 as -100 dB. It must still come
  // first after the new record is appended.
  write_file(folder / "levels.bin", std::string("\x50\x00", 2));
  auto writer = create_levels_file(folder.path());
  write_levels(writer, std::vector<float>(1600, 1.0f), {});
  const std::vector<LevelPair> expected = {{-20.0f, -100.0f}, {0.0f, -100.0f}};
  EXPECT_EQ(read_levels(folder.path()), expected);
}

TEST(LevelsTrack, UnopenableFileMeansNoTrack) {
  TestFolder folder;
  // A directory cannot be opened for writing, so the writer is left without a file.
  std::filesystem::create_directory(folder / "levels.bin");  // a folder in its place
  auto writer = create_levels_file(folder.path());
  EXPECT_FALSE(writer.file);
  write_levels(writer, std::vector<float>(3200, 1.0f), {});
  // Two windows were completed, yet their records are gone rather than kept for a later write.
  EXPECT_TRUE(writer.bytes.empty());
}

TEST(LevelsTrack, ReadIgnoresAnOddLastByteAndMissingFiles) {
  TestFolder folder;
  EXPECT_TRUE(read_levels(folder.path()).empty());
  // The bytes 100, 0, 60 and 90 become 0, -100, -40 and -10 dB; the fifth has no partner.
  write_file(folder / "levels.bin", std::string("\x64\x00\x3c\x5a\x07", 5));
  const std::vector<LevelPair> expected = {{0.0f, -100.0f}, {-40.0f, -10.0f}};
  EXPECT_EQ(read_levels(folder.path()), expected);
}

}  // namespace
}  // namespace plappino::audio
