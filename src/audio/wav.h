#pragma once
// 16-bit PCM WAV files: the 44-byte header of our own 16 kHz mono files, the
// reader of any WAV that comes from outside (any rate, any channel count,
// brought to 16 kHz), and the writer of a whole recording.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace plappino::audio {

inline constexpr size_t kWavHeaderSize = 44;

// The header of a 16 kHz mono 16-bit file holding `samples` samples.
// Sizes that do not fit the header's 32-bit fields are saturated.
std::array<uint8_t, kWavHeaderSize> wav_header(uint64_t samples);

// One sample as stored: limited to [-1, 1], times 32767, toward zero; NaN gives 0.
int16_t sample_to_i16(float x);

// The channels of a 16-bit PCM WAV file, each resampled to 16 kHz.
// Fails with "keine WAV-Datei", "WAV ohne Daten" or "nur 16-Bit-WAV".
Result<std::vector<std::vector<float>>> read_wav(std::span<const uint8_t> bytes);

// `read_wav`, then the average of the channels.
Result<std::vector<float>> read_wav_mono(std::span<const uint8_t> bytes);

// For every position of the first channel: the sum of all channels there
// divided by `divisor`.
std::vector<float> average_channels(const std::vector<std::vector<float>>& channels,
                                    float divisor);

// A 16 kHz mono 16-bit WAV file of the samples.
std::vector<uint8_t> encode_wav(std::span<const float> samples);

}  // namespace plappino::audio
