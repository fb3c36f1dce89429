/*
 * Stores one version string as the whole content of a text file and reads it back trimmed, so a
 * line end after the version does not count as part of it.
 */
#include "store/seen_version.h"

#include <fstream>

#include "base/unicode.h"
#include "base/whole_file.h"

namespace plappino::store {
namespace {

std::filesystem::path seen_version_path(const std::filesystem::path& data_folder) {
  return data_folder / "seen-version.txt";
}

}  // namespace

void write_seen_version(const std::filesystem::path& data_folder, std::string_view version) {
  std::ofstream out(seen_version_path(data_folder), std::ios::binary | std::ios::trunc);
  out << version;
}

std::optional<std::string> read_seen_version(const std::filesystem::path& data_folder) {
  const auto text = read_whole_file(seen_version_path(data_folder));
  // Only a failed read gives none; an empty file gives an empty string.
  if (!text) return std::nullopt;
  return trim_unicode(*text);
}

}  // namespace plappino::store
