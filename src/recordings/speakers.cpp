/*
 * Finds which transcript label belongs to the person at the microphone and turns labels into
 * display names. Detection derives its thresholds from the whole level track, then counts the
 * frames under each label's lines as own or other. Names take a separate path: they are read from
 * the meeting's folder, checked for shape and looked up for each label found in a text, where the
 * detected label, passed in as `me`, matters only if no name was chosen.
 */
#include "recordings/speakers.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "store/record_store.h"

namespace plappino::recordings {

namespace {

constexpr std::string_view kLabelPrefix = "Sprecher ";
constexpr double kFrameSeconds = 0.1;
constexpr std::size_t kMinActiveFrames = 50;
constexpr std::uint64_t kMinCountedFrames = 15;
constexpr double kMinOwnShare = 0.65;
// A renaming keeps such a file aside and starts the names anew.
constexpr std::string_view kDamagedReason = " (die Datei ist beschädigt; benenne die Sprecher neu).";

struct Tally {
  std::uint64_t own = 0;
  std::uint64_t other = 0;
};

// Frames [first, end) that a line covers, within `frames`.
std::pair<std::size_t, std::size_t> frame_range(const Line& line, std::size_t frames) {
  // Rounding outwards takes in partly covered frames: 1.23 s to 1.47 s gives [12, 15).
  const double first = std::floor(line.start / kFrameSeconds);
  const double end = std::ceil(line.end / kFrameSeconds);
  // NaN and values past the track compare false and fall to the bounds.
  const std::size_t f = first > 0 ? (first < static_cast<double>(frames) ? static_cast<std::size_t>(first) : frames) : 0;
  // The comparison with `frames` comes before the cast, because casting a double that does not fit
  // is undefined. A backwards line can give an end below first, which the caller's loop treats as
  // empty.
  const std::size_t e = end > 0 ? (end < static_cast<double>(frames) ? static_cast<std::size_t>(end) : frames) : 0;
  return {f, e};
}

}  // namespace

float percentile(std::vector<float> values, double q) {
  if (values.empty()) return -100.0f;
  std::sort(values.begin(), values.end());
  const double at = std::round(q * static_cast<double>(values.size() - 1));
  // The clamps keep the index valid for a `q` below 0 or above 1.
  const std::size_t index = std::min(static_cast<std::size_t>(std::max(at, 0.0)), values.size() - 1);
  return values[index];
}

std::optional<std::string> detect_own_speaker(std::span<const Line> lines,
                                              std::span<const audio::LevelPair> levels) {
  std::vector<float> mic;
  std::vector<float> sys;
  mic.reserve(levels.size());
  sys.reserve(levels.size());
  for (const auto& frame : levels) {
    mic.push_back(frame.microphone);
    sys.push_back(frame.system);
  }
  const float mic10 = percentile(mic, 0.1);
  const float sys10 = percentile(sys, 0.1);
  // The tenth percentile stands for the channel's background; a frame must exceed it by 10 and
  // also exceed -60. A background of -90 gives -60, one of -55 gives -45.
  const float system_threshold = std::max(sys10 + 10.0f, -60.0f);

  std::vector<float> differences;
  for (const auto& frame : levels)
    if (frame.system > system_threshold) differences.push_back(frame.microphone - frame.system);
  // At 0.1 s a frame, this asks for five seconds of far-end sound before the median is used.
  if (differences.size() < kMinActiveFrames) return std::nullopt;
  // The median gap while the far end is active shows how strongly it also reaches the microphone.
  // A median of -12 puts the threshold at -6, so a frame with the usual gap does not count as own.
  const float difference_threshold = percentile(std::move(differences), 0.5) + 6.0f;
  const float mic_threshold = std::max(mic10 + 10.0f, -60.0f);

  // Labels in the order first met, each with its counters.
  std::vector<std::pair<std::string, Tally>> tallies;
  for (const auto& line : lines) {
    auto it = std::find_if(tallies.begin(), tallies.end(), [&](const auto& t) { return t.first == line.speaker; });
    if (it == tallies.end()) it = tallies.insert(tallies.end(), {line.speaker, Tally{}});
    const auto [first, end] = frame_range(line, levels.size());
    for (std::size_t k = first; k < end; ++k) {
      const float m = levels[k].microphone;
      const float s = levels[k].system;
      // With the system channel quiet, a loud microphone is enough; otherwise it must also beat
      // the usual gap. Frames quiet on both channels count for neither side.
      if (m > mic_threshold && (m - s > difference_threshold || s <= system_threshold))
        ++it->second.own;
      else if (s > system_threshold)
        ++it->second.other;
    }
  }

  std::optional<std::string> found;
  for (const auto& [label, tally] : tallies) {
    const std::uint64_t counted = tally.own + tally.other;
    if (counted < kMinCountedFrames) continue;
    // A share of exactly 0.65 passes: 13 own frames of 20 qualify, 12 do not.
    if (static_cast<double>(tally.own) / static_cast<double>(counted) < kMinOwnShare) continue;
    if (found) return std::nullopt;
    found = label;
  }
  return found;
}

std::optional<SpeakerNames> speaker_names_from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  SpeakerNames names;
  for (const auto& [label, value] : json.items()) {
    if (!value.is_string()) return std::nullopt;
    names.insert_or_assign(label, value.get<std::string>());
  }
  return names;
}

Result<SpeakerNames> read_speaker_names(const std::filesystem::path& folder) {
  const auto path = folder / kNamesFile;
  const auto json = store::read_json_file(path);
  if (!json && json.error() == store::ReadFailure::missing) return SpeakerNames{};
  if (!json && json.error() == store::ReadFailure::unreadable)
    return fail(store::unreadable_record_text(kNamesUnreadableLead, path));
  // A failure that is neither missing nor unreadable ends here as damaged, like JSON of the wrong
  // shape.
  auto names = json ? speaker_names_from_json(*json) : std::nullopt;
  if (!names) return fail(std::string(kNamesUnreadableLead).append(kDamagedReason));
  return std::move(*names);
}

std::string speaker_name(std::string_view label, const std::optional<std::string>& me,
                         const SpeakerNames& names) {
  if (const auto it = names.find(label); it != names.end()) return it->second;
  if (me && *me == label) return "Ich";
  return std::string(label);
}

std::string apply_speaker_names(std::string_view text, const SpeakerNames& names,
                                const std::optional<std::string>& me) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = text.find(kLabelPrefix, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    std::size_t end = at + kLabelPrefix.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at + kLabelPrefix.size())
      out.append(kLabelPrefix);
    else
      out.append(speaker_name(text.substr(at, end - at), me, names));
    // Going on behind the label keeps an inserted name from being searched itself, even if it
    // contains "Sprecher 1".
    pos = end;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

}  // namespace plappino::recordings
