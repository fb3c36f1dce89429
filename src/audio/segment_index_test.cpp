/*
 * Checks the naming, formatting and parsing of index entries on plain strings, then reads whole
 * index files from temporary folders. The parse cases pair each line with the entry it must give,
 * or with none, and so pin down exactly which spellings are accepted.
 */
#include "audio/segment_index.h"

#include <gtest/gtest.h>

#include <cmath>

#include "store/test_folder.h"

namespace plappino::audio {
namespace {

using store::TestFolder;
using store::write_file;

TEST(SegmentIndex, FileNamesCarryAtLeastFiveDigits) {
  EXPECT_EQ(segment_file_name(0, ".wav"), "seg-00000.wav");
  EXPECT_EQ(segment_file_name(42, ".part.wav"), "seg-00042.part.wav");
  // Five digits are a minimum, not a width: longer indexes must come through uncut, up to the
  // largest u32.
  EXPECT_EQ(segment_file_name(100000, ".m4a"), "seg-100000.m4a");
  EXPECT_EQ(segment_file_name(4294967295u, ".m4a.tmp"), "seg-4294967295.m4a.tmp");
}

TEST(SegmentIndex, LineHasThreeDecimals) {
  EXPECT_EQ(segment_line(0, 560000), "0 35.000\n");
  EXPECT_EQ(segment_line(7, 481600), "7 30.100\n");
  // One sample lasts 0.0000625 s and rounds to zero, so a listed length of 0.000 does not prove
  // that a segment is empty.
  EXPECT_EQ(segment_line(12, 1), "12 0.000\n");
  EXPECT_EQ(segment_line(3, 8), "3 0.001\n");  // 0.0005 rounds up
}

TEST(SegmentIndex, ParseLine) {
  struct Case {
    const char* line;
    std::optional<SegmentEntry> entry;
  };
  const Case cases[] = {
      {"0 12.000", SegmentEntry{0, 12.0}},
      {"+3 1.5", SegmentEntry{3, 1.5}},
      {"4294967295 2", SegmentEntry{4294967295u, 2.0}},
      {"5 -1e2", std::nullopt},  // a negative length
      {"5 -0.5", std::nullopt},
      {"1 inf", std::nullopt},
      {"1 NaN", std::nullopt},
      {"5 1e400", std::nullopt},
      {"6 +2.5", SegmentEntry{6, 2.5}},
      {"7 .5", SegmentEntry{7, 0.5}},
      {"4294967296 2", std::nullopt},  // beyond u32
      {"-1 2.0", std::nullopt},
      {"+ 2.0", std::nullopt},
      {"++1 2.0", std::nullopt},
      {" 1 2.0", std::nullopt},
      {"1a 2.0", std::nullopt},
      {"1 2.0 ", std::nullopt},
      {"1  2.0", std::nullopt},
      {"1 ", std::nullopt},
      {"1", std::nullopt},
      {"1 abc", std::nullopt},
      {"1 ++2", std::nullopt},
      {"1 0x10", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing the optionals checks acceptance and value at once; the line is printed because the
  // cases share one assertion.
  for (const auto& c : cases) EXPECT_EQ(parse_segment_line(c.line), c.entry) << c.line;

}

TEST(SegmentIndex, ReadSortsSkipsGarbageAndKeepsTheFirstLineOfAnIndex) {
  TestFolder folder;
  // Besides the garbage and the second 3, this holds an empty line and a last line without a line
  // feed, which must still be read.
  write_file(folder / "segments.txt", "3 10.000\n1 30.100\ngarbage\n3 99.000\n\n0 12.000");
  const std::vector<SegmentEntry> expected = {{0, 12.0}, {1, 30.1}, {3, 10.0}};
  EXPECT_EQ(read_segments(folder.path()), expected);
}

TEST(SegmentIndex, MissingIndexReadsAsEmpty) {
  TestFolder folder;
  EXPECT_TRUE(read_segments(folder.path()).empty());
  EXPECT_TRUE(read_segments(folder / "no-such-folder").empty());
}

}  // namespace
}  // namespace plappino::audio
