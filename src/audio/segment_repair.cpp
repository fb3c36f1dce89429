#include "audio/segment_repair.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "audio/fd.h"
#include "audio/segment_index.h"
#include "audio/segment_writer.h"
#include "audio/wav.h"

namespace plappino::audio {
namespace {

namespace fs = std::filesystem;

void close_open_part(const fs::path& folder, const fs::path& file, uint32_t index) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return;
  if (size <= kWavHeaderSize) {
    fs::remove(file, ec);
    return;
  }
  auto part = open_file(file, O_RDWR);
  if (!part) return;
  (void)finish_part(folder, index, std::move(*part), true);
}

void list_closed_segment(const fs::path& folder, const fs::path& file, uint32_t index) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return;
  (void)list_segment(folder, index, size > kWavHeaderSize ? (size - kWavHeaderSize) / 2 : 0);
}

}  // namespace

std::optional<uint32_t> segment_file_index(std::string_view name) {
  if (!name.starts_with("seg-")) return std::nullopt;
  std::string_view digits = name.substr(4);
  digits = digits.substr(0, digits.find('.'));
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void settle_segment_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::ranges::sort(names);

  std::set<uint32_t> listed;
  for (const auto& entry : read_segments(folder)) listed.insert(entry.index);
  for (const auto& name : names) {
    // A decode of an upload that runs right now is no segment.
    if (name.ends_with(".decoded.wav")) continue;
    const auto index = segment_file_index(name);
    if (!index) continue;
    if (name.ends_with(".part.wav")) {
      close_open_part(folder, folder / name, *index);
    } else if (name.ends_with(".wav") && !listed.contains(*index)) {
      list_closed_segment(folder, folder / name, *index);
    }
  }
}

}  // namespace plappino::audio
