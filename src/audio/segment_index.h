#pragma once
// The segment files of a recording folder and their index `segments.txt`:
// one line per closed segment, its index and its length in seconds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plappino::audio {

struct SegmentEntry {
  uint32_t index = 0;
  double seconds = 0.0;
  bool operator==(const SegmentEntry&) const = default;
};

inline constexpr std::string_view kSegmentIndexFile = "segments.txt";

// "seg-" + the index with at least five digits + suffix (".wav", ".part.wav", ...).
std::string segment_file_name(uint32_t index, std::string_view suffix);
std::filesystem::path segment_path(const std::filesystem::path& folder, uint32_t index,
                                   std::string_view suffix);

// The index line of a segment of `samples` samples, line feed included.
std::string segment_line(uint32_t index, uint64_t samples);

// One line (without its line feed): a decimal u32 (optional leading "+"),
// one space, then a floating-point number filling the rest; none otherwise.
std::optional<SegmentEntry> parse_segment_line(std::string_view line);

// The listed segments sorted by index; for an index listed twice the first
// line wins. A missing or unreadable index gives an empty list; malformed
// lines are skipped.
std::vector<SegmentEntry> read_segments(const std::filesystem::path& folder);

}  // namespace plappino::audio
