#pragma once
// The last version whose news the person was shown: seen-version.txt in the
// data folder, the version text alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plappino::store {

// Replaces the file's content; a failure is ignored (the news shows once more).
void write_seen_version(const std::filesystem::path& data_folder, std::string_view version);
// The stored version trimmed of white space; none when there is no readable file.
std::optional<std::string> read_seen_version(const std::filesystem::path& data_folder);

}  // namespace plappino::store
