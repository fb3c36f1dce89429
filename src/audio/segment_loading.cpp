/*
 * Reads segments back as samples: `load_segments` takes the indexes from `segments.txt` and
 * appends what `load_segment` returns for each, stopping at the first failure.
 */
#include "audio/segment_loading.h"

#include <system_error>

#include "audio/fd.h"
#include "audio/segment_index.h"
#include "audio/wav.h"
#include "platform/converter.h"

namespace plappino::audio {

namespace {

constexpr const char* kUnreadableSegment = "Segment ließ sich nicht lesen.";

}  // namespace

Result<std::vector<int16_t>> load_segment(const std::filesystem::path& folder, uint32_t index) {
  const auto wav = segment_path(folder, index, ".wav");
  std::error_code ec;
  // An existing WAV decides the outcome: if it cannot be read, the load fails without trying the
  // m4a.
  if (std::filesystem::exists(wav, ec)) {
    const auto bytes = PLAPPINO_TRY(read_file_bytes(wav));
    return stored_samples(PLAPPINO_TRY(read_wav_mono(bytes)));
  }
  auto decoded = platform::decode_m4a(segment_path(folder, index, ".m4a"));
  if (!decoded) return fail(kUnreadableSegment);
  return decoded;
}

Result<std::vector<float>> load_segments(const std::filesystem::path& folder, uint32_t first,
                                         uint32_t end) {
  std::vector<float> result;
  for (const auto& entry : read_segments(folder)) {
    if (entry.index < first || entry.index >= end) continue;
    // Dividing by 32768 maps -32768 to -1.0 and 32767 to just below 1.0.
    for (const int16_t x : PLAPPINO_TRY(load_segment(folder, entry.index)))
      result.push_back(static_cast<float>(x) / 32768.0f);
  }
  return result;
}

}  // namespace plappino::audio
