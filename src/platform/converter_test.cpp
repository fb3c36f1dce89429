/*
 * Encodes generated tones in memory, decodes them again and compares length and sound. Each test
 * gets a temporary folder of its own, where ffprobe looks at the encoded files from outside and
 * ffmpeg makes one whose container counts in milliseconds. The last test goes through input that
 * must fail and the scope that makes conversions fail.
 */
#include "platform/converter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/subprocess.h"

namespace plappino::platform {
namespace {

namespace fs = std::filesystem;

// A 440 Hz sine at 16,000 samples a second, about 36 samples to a period. The amplitude is a share
// of full scale: 0.3 peaks near 9,830, and above 1 the value would no longer fit 16 bits.
std::vector<std::int16_t> tone(std::size_t count, double amplitude = 0.3) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = static_cast<std::int16_t>(amplitude * 32767.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 16000.0));
  return samples;
}

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a string of its own that it
    // may change.
    std::string pattern = (fs::temp_directory_path() / "plappino-conv-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path put(const char* name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    return folder_ / name;
  }

  // What the command-line tools of the same libraries see in a file: the
  // outside check that the file is what other programs expect.
  std::string probe(const fs::path& file) const {
    SpawnOptions options;
    options.argv = {"ffprobe", "-v", "quiet", "-show_entries",
                    "format=format_name:stream=codec_name,sample_rate,channels,time_base,duration_ts,bit_rate",
                    "-of", "default=noprint_wrappers=1", file.string()};
    options.out = Output::capture;
    const auto run = run_process(options, std::chrono::minutes(1));
    // A probe that cannot run or fails gives an empty text. The callers search it for expected
    // entries, so they fail then instead of passing unnoticed.
    return run && run->status.success() ? run->out : "";
  }

  fs::path folder_;
};

// AAC works in frames of 1,024 samples; the track still notes exactly the
// samples that went in, and decoding gives exactly those back.
TEST_F(ConverterTest, EncodesAacAt32kMonoAndDecodesToTheExactLength) {
  // Counts below, at and above one frame, most of them ending inside one: 17,000 samples are 16
  // whole frames and 616 samples more.
  for (std::size_t count : {1u, 1000u, 1024u, 17000u, 48123u, 560000u}) {
    const auto m4a = encode_m4a(tone(count));
    ASSERT_TRUE(m4a) << m4a.error();
    const auto decoded = decode_m4a_bytes(*m4a);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->size(), count);

    const std::string seen = probe(put("x.m4a", *m4a));
    EXPECT_NE(seen.find("codec_name=aac\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("sample_rate=16000\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("channels=1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("time_base=1/16000\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("format_name=mov,mp4,m4a"), std::string::npos) << seen;
  }
}

TEST_F(ConverterTest, DecodedSoundFollowsTheInput) {
  const auto input = tone(32000);
  const auto decoded = decode_m4a_bytes(encode_m4a(input).value());
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->size(), input.size());
  double error = 0, power = 0;
  // The error's energy is measured against the tone's own. The 2,000 samples at either end are
  // left out, so only the steady middle is compared.
  for (std::size_t i = 2000; i < 30000; ++i) {
    error += std::pow(double((*decoded)[i]) - double(input[i]), 2);
    power += std::pow(double(input[i]), 2);
  }
  // One sample of delay turns a 440 Hz tone by about 0.17 radians, which alone gives a ratio near
  // 0.03. The bound of 0.01 therefore catches a shift as well as a poor sound.
  EXPECT_LT(error / power, 0.01) << "the decoded tone lines up with the one written";
}

TEST_F(ConverterTest, PiecesOfAnySizeGiveTheSameFile) {
  const auto input = tone(40000);
  auto encoder = M4aEncoder::open();
  ASSERT_TRUE(encoder) << encoder.error();
  std::size_t at = 0;
  // These pieces add up to 6,031 samples, which ends inside the sixth frame, so samples must be
  // carried over from one call to the next.
  for (std::size_t piece : {1u, 999u, 4000u, 1024u, 7u}) {
    ASSERT_TRUE(encoder->write(std::span(input).subspan(at, piece)));
    at += piece;
  }
  // The remaining 33,969 samples go in at once, many frames in a single call.
  ASSERT_TRUE(encoder->write(std::span(input).subspan(at)));
  EXPECT_EQ(encoder->samples(), input.size());
  // Compares the whole files byte for byte: neither the split into pieces nor a second run may
  // change anything in them.
  EXPECT_EQ(encoder->finish(), encode_m4a(input));
  EXPECT_FALSE(encoder->finish()) << "a spent encoder writes nothing more";
}

TEST_F(ConverterTest, ReadsFromAFileAsFromMemory) {
  const auto m4a = encode_m4a(tone(5000)).value();
  EXPECT_EQ(decode_m4a(put("seg.m4a", m4a)), decode_m4a_bytes(m4a));
}

// Earlier versions let the container count the track's length in
// milliseconds; such a segment still reads back at its length, to the
// millisecond its container gives, not padded to whole AAC frames.
TEST_F(ConverterTest, ASegmentOfAnEarlierVersionReadsBackAtItsLength) {
  const std::size_t count = 28005;  // 1.7503 s: not a whole millisecond
  const auto pcm = tone(count);
  // Two bytes a sample, in the machine's own byte order; the s16le given to ffmpeg below reads
  // them as little-endian.
  put("old.raw", std::string(reinterpret_cast<const char*>(pcm.data()), 2 * pcm.size()));
  SpawnOptions options;
  options.argv = {"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-f", "s16le", "-ar", "16000", "-ac", "1",
                  "-i", (folder_ / "old.raw").string(), "-c:a", "aac", "-b:a", "32000", "-f", "ipod",
                  (folder_ / "old.m4a").string()};
  const auto made = run_process(options, std::chrono::minutes(1));
  ASSERT_TRUE(made && made->status.success());
  // The track's time base is the sample rate here too, as in the converter's own files, so it
  // cannot serve to tell the two kinds apart.
  ASSERT_NE(probe(folder_ / "old.m4a").find("time_base=1/16000"), std::string::npos);

  const auto decoded = decode_m4a(folder_ / "old.m4a");
  ASSERT_TRUE(decoded) << decoded.error();
  // A millisecond is 16 samples. The tone lasts 1,750.3 ms; rounded up to 1,751 that is 28,016
  // samples, 11 more than went in and within the bound. Padding to whole frames would give 28
  // times 1,024, or 28,672, and fail.
  EXPECT_GE(decoded->size(), count);
  EXPECT_LT(decoded->size(), count + 16);
}

TEST_F(ConverterTest, Failures) {
  EXPECT_FALSE(decode_m4a(folder_ / "missing.m4a"));
  EXPECT_FALSE(decode_m4a(put("garbage.m4a", "not audio at all")));
  EXPECT_FALSE(decode_m4a_bytes(""));
  const auto m4a = encode_m4a(tone(3000)).value();
  EXPECT_FALSE(decode_m4a_bytes(std::string_view(m4a).substr(0, m4a.size() / 2))) << "a file cut short";
  {
    // The same bytes decode again after this block, which shows that the failures come from the
    // scope and end with it.
    ScopedFailingConverter failing;
    EXPECT_FALSE(encode_m4a(tone(100)));
    EXPECT_FALSE(decode_m4a_bytes(m4a));
  }
  EXPECT_TRUE(decode_m4a_bytes(m4a));
}

}  // namespace
}  // namespace plappino::platform
