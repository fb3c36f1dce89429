#pragma once
// Reading a recording's audio back from its segments, for uploads and for
// saving a recording as one file.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"

namespace plappino::audio {

// The 16 kHz mono samples of every listed segment with first <= index < end,
// in index order. A segment is read from its WAV or, when that is gone,
// decoded from its m4a. Fails with "Segment ließ sich nicht lesen.", a WAV
// reader's text or the system's text of a failed read.
Result<std::vector<float>> load_segments(const std::filesystem::path& folder, uint32_t first,
                                         uint32_t end);

// One segment's samples as stored (16-bit), from its WAV or its m4a; fails
// as `load_segments` does.
Result<std::vector<int16_t>> load_segment(const std::filesystem::path& folder, uint32_t index);

}  // namespace plappino::audio
