/*
 * Converts between 16-bit PCM WAV bytes and float samples at 16 kHz. For reading, find_wav_layout
 * walks the chunks through a callback and reports where the frames lie, decode_wav_frames splits
 * them into channels, and one ChannelTo16k per channel resamples them. read_wav runs these steps
 * on a buffer in memory. For writing, encode_wav puts the samples, limited by sample_to_i16,
 * behind the fixed header from wav_header.
 */
#include "audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "audio/resampler.h"
#include "base/numbers.h"

namespace plappino::audio {

namespace {

constexpr const char* kNotWav = "keine WAV-Datei";
constexpr const char* kNoData = "WAV ohne Daten";
constexpr const char* kNot16Bit = "nur 16-Bit-WAV";

// A header from outside decides divisions and allocation sizes, so rates
// nobody records at are refused like any other unusable file.
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 384000;

// Writes the low byte first, as WAV requires, whatever the byte order of the machine.
void put_u16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t get_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t get_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Without the limit a data size of exactly 4 GiB would be written as 0; with it the field holds
// 0xFFFFFFFF.
uint32_t saturate_u32(uint64_t v) {
  return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

// The output length is fixed here, rounded down: 3000 samples at 22050 Hz give 2176. The rate must
// not be 0, since it divides; find_wav_layout lets nothing under kMinRate through. An empty
// channel gets no filter, so push and finish then return nothing.
ChannelTo16k::ChannelTo16k(uint32_t rate, uint64_t input_length)
    : expected_(rate == kTargetRate ? input_length : input_length * kTargetRate / rate) {
  if (rate != kTargetRate && input_length > 0) resampler_ = design_lowpass(rate);
}

std::vector<float> ChannelTo16k::push(std::span<const float> chunk) {
  if (!resampler_) return cut(std::vector<float>(chunk.begin(), chunk.end()));
  return cut(resample(*resampler_, chunk));
}

std::vector<float> ChannelTo16k::finish() {
  if (!resampler_) return {};
  // Outputs near the end wait for input that never comes. Zeros for half the filter's length and
  // two more push them out, and cut drops any surplus.
  const std::vector<float> flush((resampler_->taps.size() - 1) / 2 + 2, 0.0f);
  return cut(resample(*resampler_, flush));
}

std::vector<float> ChannelTo16k::cut(std::vector<float> out) {
  // Cannot wrap: emitted_ grows only by what fits into the room left.
  const uint64_t room = expected_ - emitted_;
  if (out.size() > room) out.resize(static_cast<size_t>(room));
  emitted_ += out.size();
  return out;
}

// The first data chunk ends the walk and is judged by the fmt chunks before it. If there was none,
// the defaults hold: one channel, 16 kHz, 16 bits. Every read_at stays inside the file, because
// each range is checked against size first.
Result<WavLayout> find_wav_layout(uint64_t size, const ReadAt& read_at) {
  uint8_t head[12];
  if (size < 12 || !read_at(0, head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return fail(kNotWav);
  WavLayout layout;
  uint16_t bits = 16;
  // 64-bit offsets: a chunk size near 4 GiB must not wrap around.
  uint64_t at = 12;
  uint8_t chunk[8];
  while (at + 8 <= size && read_at(at, chunk)) {
    const uint64_t body_size = get_u32(chunk + 4);
    const uint64_t body_start = at + 8;
    // A chunk may claim more than the file holds. Three mono samples declared as 1000 bytes still
    // count as 6 bytes and give 3 frames.
    const uint64_t body_end = std::min<uint64_t>(body_start + body_size, size);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[16];
      if (body_end - body_start >= 16 && read_at(body_start, fmt)) {
        layout.channels = get_u16(fmt + 2);
        layout.rate = get_u32(fmt + 4);
        bits = get_u16(fmt + 14);
      }
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (bits != 16) return fail(kNot16Bit);
      if (layout.rate < kMinRate || layout.rate > kMaxRate) return fail(kNotWav);
      layout.channels = std::max<uint16_t>(layout.channels, 1);
      layout.data_start = body_start;
      layout.frames = (body_end - body_start) / layout.frame_bytes();
      return layout;
    }
    // Chunks start at even offsets, so an odd body has a pad byte: 5 bytes at offset 44 put the
    // next chunk at 50. The declared size is used, not the clipped one, so an oversized chunk ends
    // the walk.
    at = body_start + body_size + (body_size & 1);
  }
  return fail(kNoData);
}

std::vector<std::vector<float>> decode_wav_frames(std::span<const uint8_t> body, uint16_t channels) {
  const size_t count = std::max<size_t>(channels, 1);
  const size_t frame_bytes = 2 * count;
  const size_t frames = body.size() / frame_bytes;
  std::vector<std::vector<float>> result(count, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* frame = body.data() + i * frame_bytes;
    for (size_t k = 0; k < count; ++k) {
      // The cast restores the sign: 0xFFFF becomes -1. Values then run from -1.0 for -32768 to
      // just under 1.0 for 32767.
      const auto value = static_cast<int16_t>(get_u16(frame + 2 * k));
      result[k][i] = static_cast<float>(value) / 32768.0f;
    }
  }
  return result;
}

std::array<uint8_t, kWavHeaderSize> wav_header(uint64_t samples) {
  std::array<uint8_t, kWavHeaderSize> h{};
  const uint64_t data_bytes = 2 * samples;
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 header bytes plus the data, so 42 for three
  // samples.
  put_u32(h.data() + 4, saturate_u32(36 + data_bytes));
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  put_u32(h.data() + 16, 16);
  put_u16(h.data() + 20, 1);  // PCM
  put_u16(h.data() + 22, 1);  // mono
  put_u32(h.data() + 24, kTargetRate);
  put_u32(h.data() + 28, 2 * kTargetRate);
  put_u16(h.data() + 32, 2);
  put_u16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put_u32(h.data() + 40, saturate_u32(data_bytes));
  return h;
}

// The range is symmetric: -1 becomes -32767, and -32768 is never produced.
int16_t sample_to_i16(float x) {
  // std::clamp passes NaN through; the saturating cast turns it into 0.
  return saturating_cast<int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

Result<std::vector<std::vector<float>>> read_wav(std::span<const uint8_t> bytes) {
  const auto layout = PLAPPINO_TRY(find_wav_layout(bytes.size(), [&](uint64_t at, std::span<uint8_t> into) {
    // No bounds check is needed, since find_wav_layout only asks for ranges within bytes.size().
    std::memcpy(into.data(), bytes.data() + at, into.size());
    return true;
  }));
  auto channels = decode_wav_frames(bytes.subspan(layout.data_start, layout.frames * layout.frame_bytes()),
                                    layout.channels);
  for (auto& channel : channels) {
    if (layout.rate == kTargetRate) continue;
    // The converter keeps filter state and a sample count, so each channel needs its own.
    ChannelTo16k to_16k(layout.rate, channel.size());
    auto out = to_16k.push(channel);
    const auto tail = to_16k.finish();
    out.insert(out.end(), tail.begin(), tail.end());
    channel = std::move(out);
  }
  return channels;
}

std::vector<int16_t> stored_samples(std::span<const float> samples) {
  std::vector<int16_t> stored(samples.size());
  // Scaling by 32768, a power of two, exactly undoes the reader's division, so nothing is rounded.
  // No limit is applied here, unlike in sample_to_i16, so values must lie in [-1, 1).
  for (size_t i = 0; i < samples.size(); ++i) stored[i] = static_cast<int16_t>(samples[i] * 32768.0f);
  return stored;
}

Result<std::vector<float>> read_wav_mono(std::span<const uint8_t> bytes) {
  const auto channels = PLAPPINO_TRY(read_wav(bytes));
  return average_channels(channels, static_cast<float>(std::max<size_t>(channels.size(), 1)));
}

std::vector<float> average_channels(const std::vector<std::vector<float>>& channels,
                                    float divisor) {
  if (channels.empty()) return {};
  std::vector<float> mono(channels.front().size(), 0.0f);
  for (size_t i = 0; i < mono.size(); ++i) {
    float sum = 0.0f;
    for (const auto& channel : channels) {
      // A channel shorter than the first counts as silence from its end on, while the divisor
      // stays the same.
      if (i < channel.size()) sum += channel[i];
    }
    mono[i] = sum / divisor;
  }
  return mono;
}

std::vector<uint8_t> encode_wav(std::span<const float> samples) {
  const auto header = wav_header(samples.size());
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.resize(kWavHeaderSize + 2 * samples.size());
  uint8_t* out = bytes.data() + kWavHeaderSize;
  for (float x : samples) {
    put_u16(out, static_cast<uint16_t>(sample_to_i16(x)));
    out += 2;
  }
  return bytes;
}

}  // namespace plappino::audio
