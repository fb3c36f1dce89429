#pragma once
// The level track of a meeting, `levels.bin`: every 100 ms the loudness of
// the microphone and of the system audio, one byte each (dB + 100, 0…100).
// The speaker assignment reads it back to tell the person's own voice from
// the other participants.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "audio/fd.h"

namespace plappino::audio {

inline constexpr const char* kLevelsFile = "levels.bin";

struct LevelsWriter {
  std::vector<uint8_t> bytes;  // records of the current call, not yet written
  double mic_sum = 0.0;        // sums of squares of the current window
  double system_sum = 0.0;
  uint64_t count = 0;          // samples in the current window
  UniqueFd file;               // levels.bin, opened for appending; none after a failure
};

struct LevelPair {
  float microphone = 0.0f;  // dB
  float system = 0.0f;      // dB
  bool operator==(const LevelPair&) const = default;
};

// Opens (or continues) the folder's level track. Never fails: without the
// file the records are dropped and the meeting records without a track.
LevelsWriter create_levels_file(const std::filesystem::path& folder);

// Adds one cycle of aligned samples; a system list shorter than the
// microphone list counts as silence where it is missing. The first write
// error ends the track for the rest of the capture.
void write_levels(LevelsWriter& writer, std::span<const float> microphone,
                  std::span<const float> system);

// The stored pairs, one per 100 ms; a missing file gives none, an odd last
// byte is ignored.
std::vector<LevelPair> read_levels(const std::filesystem::path& folder);

// The stored byte for a mean square: 10·log10 + 100, rounded, within 0…100.
uint8_t level_byte(double mean_square);

}  // namespace plappino::audio
