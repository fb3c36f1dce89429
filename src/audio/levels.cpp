/*
 * Turns aligned samples into loudness records, appends them to the meeting's level track and reads
 * them back as decibels. Sums and sample count stay in the writer, so a window may span several
 * calls.
 */
#include "audio/levels.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>

namespace plappino::audio {

namespace {
constexpr uint64_t kWindow = 1600;  // 100 ms at 16 kHz
}

uint8_t level_byte(double mean_square) {
  // The lower bound keeps log10 away from zero and also catches NaN. For example, 0.01 gives -20
  // dB and is stored as 80.
  const double db = 10.0 * std::log10(std::fmax(mean_square, 1e-10)) + 100.0;
  return static_cast<uint8_t>(std::clamp(std::round(db), 0.0, 100.0));
}

LevelsWriter create_levels_file(const std::filesystem::path& folder) {
  LevelsWriter writer;
  if (auto file = open_file(folder / kLevelsFile, O_WRONLY | O_APPEND | O_CREAT, 0666)) {
    writer.file = std::move(*file);
  }
  return writer;
}

void write_levels(LevelsWriter& w, std::span<const float> microphone,
                  std::span<const float> system) {
  for (size_t i = 0; i < microphone.size(); ++i) {
    const double mic = microphone[i];
    w.mic_sum += mic * mic;
    if (i < system.size()) {
      const double far = system[i];
      w.system_sum += far * far;
    }
    if (++w.count == kWindow) {
      w.bytes.push_back(level_byte(w.mic_sum / kWindow));
      // Divides by the full window even when system samples were missing: 800 full-scale samples
      // give 0.5, stored as 97.
      w.bytes.push_back(level_byte(w.system_sum / kWindow));
      w.mic_sum = w.system_sum = 0.0;
      w.count = 0;
    }
  }
  if (w.file && !w.bytes.empty() && !write_all(w.file.get(), w.bytes)) {
    (void)w.file.close();
  }
  // Cleared even without a file, so dropped records do not pile up.
  w.bytes.clear();
}

std::vector<LevelPair> read_levels(const std::filesystem::path& folder) {
  const auto bytes = read_file_bytes(folder / kLevelsFile);
  if (!bytes) return {};
  std::vector<LevelPair> pairs;
  pairs.reserve(bytes->size() / 2);
  for (size_t i = 0; i + 1 < bytes->size(); i += 2) {
    pairs.push_back({static_cast<float>((*bytes)[i]) - 100.0f,
                     static_cast<float>((*bytes)[i + 1]) - 100.0f});
  }
  return pairs;
}

}  // namespace plappino::audio
