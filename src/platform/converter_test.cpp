#include "platform/converter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace plappino::platform {
namespace {

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "plappino-conv-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    // One second of a 16 kHz mono 16-bit tone, made by the converter's own tool.
    std::vector<char> wav(44 + 32000, 0);
    const char header[] =
        "RIFF\x24\x7d\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\x7d\0\0";
    std::copy(header, header + 44, wav.begin());
    for (size_t i = 0; i < 16000; ++i) wav[44 + 2 * i + 1] = (i / 20) % 2 ? 0x10 : -0x10;
    std::ofstream(path("in.wav"), std::ios::binary).write(wav.data(), static_cast<long>(wav.size()));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path(const char* name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

TEST_F(ConverterTest, EncodesToAacAndDecodesBackTo16kMono) {
  const auto encoded =
      run_afconvert({"-f", "m4af", "-d", "aac", "-b", "32000", path("in.wav"), path("x.m4a.tmp")});
  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_EQ(*encoded, 0);
  ASSERT_TRUE(std::filesystem::exists(path("x.m4a.tmp")));

  const auto decoded = run_afconvert(
      {"-f", "WAVE", "-d", "LEI16@16000", "-c", "1", path("x.m4a.tmp"), path("out.wav")});
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, 0);
  EXPECT_EQ(std::filesystem::file_size(path("out.wav")), 44u + 32000u);
}

// AAC works in frames of 1,024 samples; the decoded file still holds exactly
// as many samples as went in, whatever the length.
TEST_F(ConverterTest, DecodesToTheExactLengthThatWasEncoded) {
  for (std::uint32_t samples : {1u, 1000u, 1024u, 17000u, 48123u}) {
    std::vector<char> wav(44 + 2 * samples, 0);
    std::ifstream(path("in.wav"), std::ios::binary).read(wav.data(), 44);
    auto put_u32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) wav[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put_u32(4, 36 + 2 * samples);
    put_u32(40, 2 * samples);
    for (std::size_t i = 0; i < samples; ++i) wav[44 + 2 * i + 1] = (i / 20) % 2 ? 0x10 : -0x10;
    std::ofstream(path("n.wav"), std::ios::binary).write(wav.data(), static_cast<long>(wav.size()));
    ASSERT_EQ(run_afconvert({"-f", "m4af", "-d", "aac", "-b", "32000", path("n.wav"), path("n.m4a")}), 0);
    ASSERT_EQ(run_afconvert({"-f", "WAVE", "-d", "LEI16@16000", "-c", "1", path("n.m4a"), path("n.out.wav")}), 0);
    EXPECT_EQ(std::filesystem::file_size(path("n.out.wav")), 44u + 2u * samples) << samples;
  }
}

TEST_F(ConverterTest, FailureLeavesNoOutput) {
  const auto status = run_afconvert(
      {"-f", "WAVE", "-d", "LEI16@16000", "-c", "1", path("missing.m4a"), path("out.wav")});
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
}

TEST_F(ConverterTest, OnlyTheKnownArgumentListsAreAccepted) {
  const std::vector<std::vector<std::string>> refused = {
      {"-f", "m4af", "-d", "aac", "-b", "64000", path("in.wav"), path("x.m4a")},
      {"-f", "WAVE", "-d", "LEI16@44100", "-c", "1", path("in.wav"), path("out.wav")},
      {"-f", "m4af", "-d", "aac", "-b", "32000", path("in.wav")},
      {},
  };
  for (const auto& args : refused) {
    EXPECT_FALSE(run_afconvert(args)) << args.size();
  }
  EXPECT_FALSE(std::filesystem::exists(path("x.m4a")));
  EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
}

TEST(ConverterBackend, TestsCanReplaceTheConverter) {
  {
    ScopedConverterBackend replaced([](const std::vector<std::string>& args) -> Result<int> {
      return static_cast<int>(args.size());
    });
    EXPECT_EQ(run_afconvert({"a", "b"}), 2);
  }
  EXPECT_FALSE(run_afconvert({"a", "b"}));  // the real converter refuses this list
}

TEST_F(ConverterTest, AHangingConversionIsEndedAfterItsLimit) {
  // An "ffmpeg" that never ends, first in the search path.
  const auto bin = folder_ / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nexec sleep 600\n";
  std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
  const std::string path_before = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
  const auto started = std::chrono::steady_clock::now();
  const auto status = run_afconvert({"-f", "m4af", "-d", "aac", "-b", "32000", path("in.wav"), path("x.m4a")},
                                    std::chrono::milliseconds(300));
  ::setenv("PATH", path_before.c_str(), 1);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_NE(*status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_FALSE(std::filesystem::exists(path("x.m4a")));
}

}  // namespace
}  // namespace plappino::platform
