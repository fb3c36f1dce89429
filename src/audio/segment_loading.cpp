#include "audio/segment_loading.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

#include "audio/fd.h"
#include "audio/segment_index.h"
#include "audio/wav.h"
#include "platform/converter.h"

namespace plappino::audio {

namespace {

// Two loads of one recording may run at once (an upload and a save), so
// every decode gets a name of its own; the start-up clean-up removes any
// "*.decoded.wav" a crash left behind.
std::filesystem::path decoded_path(const std::filesystem::path& folder, uint32_t index) {
  static std::atomic<uint64_t> counter{0};
  const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return segment_path(folder, index, "." + unique + ".decoded.wav");
}

Result<std::vector<float>> read_wav_segment(const std::filesystem::path& path) {
  const auto bytes = PLAPPINO_TRY(read_file_bytes(path));
  return read_wav_mono(bytes);
}

Result<std::vector<float>> decode_m4a_segment(const std::filesystem::path& folder,
                                              uint32_t index) {
  const auto decoded = decoded_path(folder, index);
  const auto status = platform::run_afconvert({"-f", "WAVE", "-d", "LEI16@16000", "-c", "1",
                                               segment_path(folder, index, ".m4a").string(),
                                               decoded.string()});
  Result<std::vector<float>> samples = fail("Segment ließ sich nicht lesen.");
  if (status && *status == 0) samples = read_wav_segment(decoded);
  std::error_code ignored;
  std::filesystem::remove(decoded, ignored);
  return samples;
}

}  // namespace

Result<std::vector<float>> load_segments(const std::filesystem::path& folder, uint32_t first,
                                         uint32_t end) {
  std::vector<float> result;
  for (const auto& entry : read_segments(folder)) {
    if (entry.index < first || entry.index >= end) continue;
    const auto wav = segment_path(folder, entry.index, ".wav");
    std::error_code ec;
    const auto samples = PLAPPINO_TRY(std::filesystem::exists(wav, ec)
                                          ? read_wav_segment(wav)
                                          : decode_m4a_segment(folder, entry.index));
    result.insert(result.end(), samples.begin(), samples.end());
  }
  return result;
}

}  // namespace plappino::audio
