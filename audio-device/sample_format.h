#pragma once
// The four interleaved linear-PCM sample formats the device layer runs, and
// their conversions to and from 32-bit float.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/sound_system.h"

namespace plappino::audio_device {

enum class SampleFormat { I16, I32, U16, F32 };

struct BufferFrameRange {
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
};

struct StreamConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::optional<BufferFrameRange> buffer_frames;
  SampleFormat sample_format = SampleFormat::F32;
};

std::uint32_t sample_width(SampleFormat format);
std::uint32_t format_flags(SampleFormat format);
// Interleaved linear PCM of the configuration's rate and channels in `format`.
platform::StreamDescription stream_description(const StreamConfig& config, SampleFormat format);
// Any of the four formats; none for other descriptions.
std::optional<SampleFormat> sample_format_of(const platform::StreamDescription& d);
// Only 32-bit float and 16-bit signed integer: what a device's default
// configuration may be.
std::optional<SampleFormat> default_format_of(const platform::StreamDescription& d);

// Input conversions to float.
inline float i16_to_f32(std::int16_t x) { return float(x) * (1.0f / 32768.0f); }
inline float i32_to_f32(std::int32_t x) { return float(x) * (1.0f / 2147483648.0f); }
inline float u16_to_f32(std::uint16_t x) { return float(int(x) - 32768) * (1.0f / 32768.0f); }
// Output conversion: scaled by 32768, clamped, fraction dropped toward zero.
std::int16_t f32_to_i16(float v);

// The samples one input cycle rendered, in the stream's format.
struct SampleView {
  SampleFormat format = SampleFormat::F32;
  const std::byte* data = nullptr;
  std::size_t count = 0;
  float at(std::size_t i) const;
};

// The slots one output cycle must fill, in the stream's format (F32 or I16).
struct SampleSlots {
  SampleFormat format = SampleFormat::F32;
  std::byte* data = nullptr;
  std::size_t count = 0;
  void set(std::size_t i, float v);
};

}  // namespace plappino::audio_device
