/*
 * Checks the sample conversions and the mapping between formats and stream descriptions against
 * values worked out by hand. The conversions are tested directly and again through SampleView,
 * which adds the byte offsets. Descriptions are tested in both directions: built from a
 * configuration, and recognised from flags and bit depth.
 */
#include "audio-device/sample_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace plappino::audio_device {
namespace {

using platform::StreamDescription;

// Expected values follow from the scale: 16384 / 32768 = 0.5, and unsigned 49152 is first centred
// to 16384, so it gives 0.5 as well.
TEST(SampleFormat, InputConversionsScaleToUnitRange) {
  struct Case {
    float got;
    float want;
  } cases[] = {
      {i16_to_f32(16384), 0.5f},          {i16_to_f32(-32768), -1.0f},       {i16_to_f32(32767), 32767.0f / 32768},
      {i32_to_f32(1 << 30), 0.5f},        {i32_to_f32(INT32_MIN), -1.0f},    {u16_to_f32(32768), 0.0f},
      {u16_to_f32(0), -1.0f},             {u16_to_f32(49152), 0.5f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(c.got, c.want);
}

// 0.00004 * 32768 is about 1.31, so dropping the fraction gives 1 and -1; rounding down would turn
// the negative one into -2.
TEST(SampleFormat, OutputToI16ClampsAndTruncatesTowardZero) {
  struct Case {
    float in;
    std::int16_t want;
  } cases[] = {
      {0.0f, 0},      {1.0f, 32767},   {-1.0f, -32768}, {2.5f, 32767},
      {-7.0f, -32768}, {0.00004f, 1},  {-0.00004f, -1}, {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(f32_to_i16(c.in), c.want) << c.in;
}

TEST(SampleFormat, ViewReadsEveryFormat) {
  const std::int16_t i16[] = {16384, -16384};
  const std::uint16_t u16[] = {32768, 65535};
  const float f32[] = {0.25f, -0.75f};
  const std::int32_t i32[] = {1 << 30, -(1 << 29)};
  auto view = [](SampleFormat f, const void* p) { return SampleView{f, static_cast<const std::byte*>(p), 2}; };
  // Index 1 shows that the offset uses the format's own width: byte 2 for the 16-bit formats, byte
  // 4 for the others.
  EXPECT_FLOAT_EQ(view(SampleFormat::I16, i16).at(1), -0.5f);
  EXPECT_FLOAT_EQ(view(SampleFormat::U16, u16).at(0), 0.0f);
  EXPECT_FLOAT_EQ(view(SampleFormat::U16, u16).at(1), 32767.0f / 32768);
  EXPECT_FLOAT_EQ(view(SampleFormat::F32, f32).at(1), -0.75f);
  EXPECT_FLOAT_EQ(view(SampleFormat::I32, i32).at(1), -0.25f);
}

TEST(SampleFormat, DescriptionOfConfigIsInterleavedPackedPcm) {
  const StreamConfig config{44100, 2, std::nullopt, SampleFormat::I16};
  const StreamDescription d = stream_description(config, SampleFormat::I16);
  EXPECT_EQ(d.sample_rate, 44100.0);
  EXPECT_EQ(d.format_id, platform::kAudioFormatLinearPCM);
  EXPECT_EQ(d.format_flags, 0xCu);
  EXPECT_EQ(d.frames_per_packet, 1u);
  EXPECT_EQ(d.bytes_per_frame, 4u);
  EXPECT_EQ(d.bytes_per_packet, 4u);
  EXPECT_EQ(d.channels_per_frame, 2u);
  EXPECT_EQ(d.bits_per_channel, 16u);
  EXPECT_EQ(format_flags(SampleFormat::F32), 0x9u);
  EXPECT_EQ(format_flags(SampleFormat::U16), 0x8u);
}

TEST(SampleFormat, DefaultConfigurationsAreOnlyFloatOrSixteenBitSigned) {
  auto desc = [](std::uint32_t flags, std::uint32_t bits) {
    StreamDescription d;
    d.format_id = platform::kAudioFormatLinearPCM;
    d.format_flags = flags;
    d.bits_per_channel = bits;
    return d;
  };
  EXPECT_EQ(default_format_of(desc(0x9, 32)), SampleFormat::F32);
  EXPECT_EQ(default_format_of(desc(0xC, 16)), SampleFormat::I16);
  EXPECT_EQ(default_format_of(desc(0xC, 24)), std::nullopt);
  // Signed 32-bit is recognised as I32, as a check below shows, yet it may not be a default.
  EXPECT_EQ(default_format_of(desc(0xC, 32)), std::nullopt);
  EXPECT_EQ(default_format_of(desc(0x9, 64)), std::nullopt);
  EXPECT_EQ(sample_format_of(desc(0xC, 32)), SampleFormat::I32);
  EXPECT_EQ(sample_format_of(desc(0x8, 16)), SampleFormat::U16);
  StreamDescription aac = desc(0, 16);
  // Flags 0 with 16 bits would otherwise pass as U16, so only the format id can cause this
  // refusal.
  aac.format_id = platform::fourcc("aac ");
  EXPECT_EQ(sample_format_of(aac), std::nullopt);
}

}  // namespace
}  // namespace plappino::audio_device
