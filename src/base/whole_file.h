#pragma once
// Reads a whole file with read(2), so that a read that fails (a failing
// disk, a network folder that dropped out) comes back as an error value: the
// standard file streams throw from inside their buffer when a read fails.
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace plappino {

// The bytes of the file at `path`, links followed. The error is the
// system's: no_such_file_or_directory or not_a_directory for a file that is
// not there, is_a_directory for a folder in its place, invalid_argument for
// anything else that is no plain file (a pipe would block, a device not end),
// and whatever the open or a read gave (permission_denied, io_error, ...).
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Whether `error` says the file is not there at all.
bool is_missing_file_error(std::error_code error);

}  // namespace plappino
