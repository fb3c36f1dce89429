#pragma once
// 16-bit PCM WAV files: the 44-byte header of our own 16 kHz mono files, the
// reader of any WAV that comes from outside (any rate, any channel count,
// brought to 16 kHz), and the writer of a whole recording.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "audio/resampler.h"
#include "base/result.h"

namespace plappino::audio {

inline constexpr size_t kWavHeaderSize = 44;

// The header of a 16 kHz mono 16-bit file holding `samples` samples.
// Sizes that do not fit the header's 32-bit fields are saturated.
std::array<uint8_t, kWavHeaderSize> wav_header(uint64_t samples);

// One sample as stored: limited to [-1, 1], times 32767, toward zero; NaN gives 0.
int16_t sample_to_i16(float x);

// Where a 16-bit PCM WAV file keeps its samples, from its chunks.
struct WavLayout {
  uint16_t channels = 1;  // at least 1
  uint32_t rate = kTargetRate;
  uint64_t data_start = 0;  // offset of the first frame
  uint64_t frames = 0;      // whole frames the file holds (cut at its end)
  uint64_t frame_bytes() const { return 2ull * channels; }
};

// Reads `into.size()` bytes at an offset the caller knows to lie within the file.
using ReadAt = std::function<bool(uint64_t at, std::span<uint8_t> into)>;

// Walks the chunks of a file of `size` bytes. Fails with "keine WAV-Datei",
// "WAV ohne Daten" or "nur 16-Bit-WAV".
Result<WavLayout> find_wav_layout(uint64_t size, const ReadAt& read_at);

// Whole frames of 16-bit samples as channels of values / 32768.
std::vector<std::vector<float>> decode_wav_frames(std::span<const uint8_t> body, uint16_t channels);

// Brings one channel of a known length to 16 kHz in pieces of any size, as
// `read_wav` does at once: resampled, flushed at the end and cut to
// floor(length · 16000 / rate) samples.
class ChannelTo16k {
 public:
  ChannelTo16k(uint32_t rate, uint64_t input_length);
  std::vector<float> push(std::span<const float> chunk);
  // What the filter still holds once the whole channel was pushed.
  std::vector<float> finish();

 private:
  std::vector<float> cut(std::vector<float> out);
  std::optional<Resampler16k> resampler_;  // none at 16 kHz
  uint64_t expected_ = 0;
  uint64_t emitted_ = 0;
};

// The channels of a 16-bit PCM WAV file, each resampled to 16 kHz.
// Fails with "keine WAV-Datei", "WAV ohne Daten" or "nur 16-Bit-WAV".
Result<std::vector<std::vector<float>>> read_wav(std::span<const uint8_t> bytes);

// Samples the reader gave (a stored value / 32768) as the stored values again.
std::vector<int16_t> stored_samples(std::span<const float> samples);

// `read_wav`, then the average of the channels.
Result<std::vector<float>> read_wav_mono(std::span<const uint8_t> bytes);

// For every position of the first channel: the sum of all channels there
// divided by `divisor`.
std::vector<float> average_channels(const std::vector<std::vector<float>>& channels,
                                    float divisor);

// A 16 kHz mono 16-bit WAV file of the samples.
std::vector<uint8_t> encode_wav(std::span<const float> samples);

}  // namespace plappino::audio
