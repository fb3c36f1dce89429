/*
 * Translates between the sample formats and the sound system's stream descriptions, and moves
 * single samples between raw device memory and float. A description is built from a width and
 * flags, and is recognised again by testing flags and bit depth. Reading covers all four formats,
 * while writing covers 32-bit float and 16-bit signed only.
 */
#include "audio-device/sample_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plappino::audio_device {

using namespace platform;

std::uint32_t sample_width(SampleFormat format) {
  return format == SampleFormat::I16 || format == SampleFormat::U16 ? 2 : 4;
}

std::uint32_t format_flags(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32:
      return kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    case SampleFormat::I16:
    case SampleFormat::I32:
      return kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    case SampleFormat::U16:
      return kAudioFormatFlagIsPacked;
  }
  return 0;
}

// The `format` argument decides the layout; `config.sample_format` is not consulted. Two channels
// of F32 give 2 * 4 = 8 bytes per frame.
StreamDescription stream_description(const StreamConfig& config, SampleFormat format) {
  const std::uint32_t width = sample_width(format);
  StreamDescription d;
  d.sample_rate = double(config.sample_rate);
  d.format_id = kAudioFormatLinearPCM;
  d.format_flags = format_flags(format);
  d.frames_per_packet = 1;
  d.bytes_per_frame = d.bytes_per_packet = std::uint32_t(config.channels) * width;
  d.channels_per_frame = config.channels;
  d.bits_per_channel = width * 8;
  d.reserved = 0;
  return d;
}

std::optional<SampleFormat> sample_format_of(const StreamDescription& d) {
  // SampleView copies samples in memory order without swapping bytes, so big-endian data is
  // refused.
  if (d.format_id != kAudioFormatLinearPCM || (d.format_flags & kAudioFormatFlagIsBigEndian)) return std::nullopt;
  const bool is_float = d.format_flags & kAudioFormatFlagIsFloat;
  const bool is_signed = d.format_flags & kAudioFormatFlagIsSignedInteger;
  if (is_float) return d.bits_per_channel == 32 ? std::optional(SampleFormat::F32) : std::nullopt;
  if (is_signed && d.bits_per_channel == 16) return SampleFormat::I16;
  if (is_signed && d.bits_per_channel == 32) return SampleFormat::I32;
  if (!is_signed && d.bits_per_channel == 16) return SampleFormat::U16;
  return std::nullopt;
}

std::optional<SampleFormat> default_format_of(const StreamDescription& d) {
  auto f = sample_format_of(d);
  if (f == SampleFormat::F32 || f == SampleFormat::I16) return f;
  return std::nullopt;
}

std::int16_t f32_to_i16(float v) {
  // NaN has no integer value; it plays as silence.
  if (std::isnan(v)) return 0;
  // Clamping comes before the cast because converting an out-of-range float to an integer is
  // undefined. An input of 1.0 scales to 32768 and is held at 32767.
  return std::int16_t(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
}

// memcpy lets `data` be unaligned for the sample type. `i` counts samples, not frames, and must be
// below `count`, which is not checked here.
float SampleView::at(std::size_t i) const {
  switch (format) {
    case SampleFormat::F32: {
      float v;
      std::memcpy(&v, data + i * 4, 4);
      return v;
    }
    case SampleFormat::I16: {
      std::int16_t x;
      std::memcpy(&x, data + i * 2, 2);
      return i16_to_f32(x);
    }
    case SampleFormat::I32: {
      std::int32_t x;
      std::memcpy(&x, data + i * 4, 4);
      return i32_to_f32(x);
    }
    case SampleFormat::U16: {
      std::uint16_t x;
      std::memcpy(&x, data + i * 2, 2);
      return u16_to_f32(x);
    }
  }
  return 0;
}

void SampleSlots::set(std::size_t i, float v) {
  if (format == SampleFormat::I16) {
    const std::int16_t x = f32_to_i16(v);
    std::memcpy(data + i * 2, &x, 2);
  } else {
    std::memcpy(data + i * 4, &v, 4);
  }
}

}  // namespace plappino::audio_device
