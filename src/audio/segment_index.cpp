/*
 * Turns segment indexes and lengths into file names and index lines, and reads those lines back.
 * `read_segments` loads the whole index, cuts it at line feeds and passes each piece to
 * `parse_segment_line`, which needs both the number before the first space and the length after it
 * to parse. The surviving entries are sorted and reduced to one per index.
 */
#include "audio/segment_index.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "audio/fd.h"

namespace plappino::audio {

namespace {

std::optional<uint32_t> parse_index(std::string_view text) {
  // `from_chars` takes no plus sign, so one is dropped by hand; a second one then fails the digit
  // check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 4294967296 is all digits but overflows, which `from_chars` reports instead of wrapping to 0.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The standard text-to-number conversion (optional sign, decimal digits with
// fraction and exponent), limited to finite lengths of zero or more.
std::optional<double> parse_seconds(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // `from_chars` accepts a minus itself, so without this check "+-0" would pass as a length of
    // zero.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // A length that is not a finite, non-negative number would poison every
  // sum of seconds and the recording's metadata.
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::string segment_file_name(uint32_t index, std::string_view suffix) {
  std::string digits = std::to_string(index);
  // 42 gets three zeros and becomes "00042"; 100000 is left alone, so from there on names no
  // longer sort as text in index order.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return "seg-" + digits + std::string(suffix);
}

std::filesystem::path segment_path(const std::filesystem::path& folder, uint32_t index,
                                   std::string_view suffix) {
  return folder / segment_file_name(index, suffix);
}

std::string segment_line(uint32_t index, uint64_t samples) {
  char seconds[64];
  // At 16000 samples a second, 481600 samples give 30.1 and are written as "30.100".
  const auto [end, ec] = std::to_chars(seconds, seconds + sizeof seconds,
                                       static_cast<double>(samples) / 16000.0,
                                       std::chars_format::fixed, 3);
  (void)ec;  // 64 characters hold any u64 count of seconds with three decimals
  return std::to_string(index) + " " + std::string(seconds, end) + "\n";
}

std::optional<SegmentEntry> parse_segment_line(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto index = parse_index(line.substr(0, space));
  const auto seconds = parse_seconds(line.substr(space + 1));
  if (!index || !seconds) return std::nullopt;
  return SegmentEntry{*index, *seconds};
}

std::vector<SegmentEntry> read_segments(const std::filesystem::path& folder) {
  const auto bytes = read_file_bytes(folder / kSegmentIndexFile);
  if (!bytes) return {};
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());

  std::vector<SegmentEntry> entries;
  size_t start = 0;
  while (start <= text.size()) {
    // Without a final line feed `find` gives npos, which `min` turns into the text's end, so the
    // last line still counts.
    const size_t end = std::min(text.find('\n', start), text.size());
    if (auto entry = parse_segment_line(text.substr(start, end - start))) {
      entries.push_back(*entry);
    }
    start = end + 1;
  }
  // The sort must be stable: equal indexes keep their file order, and `unique` then keeps the
  // earliest line.
  std::ranges::stable_sort(entries, {}, &SegmentEntry::index);
  const auto duplicates = std::ranges::unique(entries, {}, &SegmentEntry::index);
  entries.erase(duplicates.begin(), duplicates.end());
  return entries;
}

}  // namespace plappino::audio
