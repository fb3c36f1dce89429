/*
 * Brings a folder's segment files and its `segments.txt` back in line after an interrupted
 * capture. `settle_segment_files` takes a snapshot of the file names and of the listed indexes,
 * then goes through the names: open parts go to `close_open_part`, unlisted WAVs to
 * `list_closed_segment`, and other files are left alone.
 */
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

Result<uint64_t> size_of(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return size;
}

Result<void> close_open_part(const fs::path& folder, const fs::path& file, uint32_t index) {
  if (PLAPPINO_TRY(size_of(file)) <= kWavHeaderSize) {
    // No samples: nothing to keep, and a part left behind only holds its index.
    std::error_code ignored;
    fs::remove(file, ignored);
    return {};
  }
  // `finish_part` ignores a failed conversion, so the part still counts as closed and stays a WAV.
  return finish_part(folder, index, PLAPPINO_TRY(open_file(file, O_RDWR)), true);
}

Result<void> list_closed_segment(const fs::path& folder, const fs::path& file, uint32_t index) {
  const uint64_t size = PLAPPINO_TRY(size_of(file));
  // A sample takes two bytes, so 32000 bytes after the header are 16000 samples. The comparison
  // keeps the unsigned subtraction from wrapping on a shorter file.
  return list_segment(folder, index, size > kWavHeaderSize ? (size - kWavHeaderSize) / 2 : 0);
}

}  // namespace

std::optional<uint32_t> segment_file_index(std::string_view name) {
  if (!name.starts_with("seg-")) return std::nullopt;
  std::string_view digits = name.substr(4);
  // "seg-00042.part.wav" leaves "00042", hence 42; without a dot, `find` gives npos and the whole
  // rest is taken.
  digits = digits.substr(0, digits.find('.'));
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

Result<void> settle_segment_files(const fs::path& folder) {
  // Names are collected first because closing parts renames and removes files, and a running
  // directory iteration may or may not see such changes.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) return fail(os_error_text(ec.value()));
  // Directory order is unspecified; sorting makes the order of work, and so the failure reported,
  // repeatable.
  std::ranges::sort(names);

  std::set<uint32_t> listed;
  for (const auto& entry : read_segments(folder)) listed.insert(entry.index);
  // Every file is tried; the first failure is the answer.
  Result<void> settled;
  for (const auto& name : names) {
    // A decode of an upload that runs right now is no segment.
    if (name.ends_with(".decoded.wav")) continue;
    const auto index = segment_file_index(name);
    if (!index) continue;
    Result<void> done;
    // Must be tested before ".wav", which is also an ending of every ".part.wav" name.
    if (name.ends_with(".part.wav")) {
      done = close_open_part(folder, folder / name, *index);
    } else if (name.ends_with(".wav") && !listed.contains(*index)) {
      done = list_closed_segment(folder, folder / name, *index);
    }
    if (!done && settled) settled = std::move(done);
  }
  return settled;
}

}  // namespace plappino::audio
