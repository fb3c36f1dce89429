/*
 * Finds the download folder and saves new files under names not yet taken. The folder comes from
 * the environment, then the user-dirs file, then Downloads in the home folder; a later source is
 * asked only when the earlier one gave no usable path. Whether the folder exists is checked once,
 * on the one chosen, so a configured folder that is missing gives none and not the next source.
 * Saving tries numbered names until one can be created, and removes the file again when writing it
 * fails.
 */
#include "platform/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/open_command.h"

namespace plappino::platform {
namespace {

namespace fs = std::filesystem;

fs::path home() {
  const char* value = std::getenv("HOME");
  return value ? fs::path(value) : fs::path();
}

// "$HOME/…" and plain absolute paths, as the user-dirs file writes them.
std::optional<fs::path> expand(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  // What follows $HOME begins with a slash, and joining an absolute path would replace the home
  // folder; relative_path takes the slash off, so "$HOME/Downloads" ends up below it.
  if (value.starts_with("$HOME")) return home() / fs::path(value.substr(5)).relative_path();
  if (!value.empty() && value.front() == '/') return fs::path(value);
  // A relative or empty value counts as not set, and downloads_folder goes on to its next source.
  return std::nullopt;
}

std::optional<fs::path> from_user_dirs() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset.
  const fs::path folder = config && *config ? fs::path(config) : home() / ".config";
  std::ifstream in(folder / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    // The first line with the key decides, even when its value cannot be expanded. A file that
    // cannot be opened gives no lines and ends in none as well.
    if (line.starts_with(key)) return expand(line.substr(key.size()));
  }
  return std::nullopt;
}

fs::path candidate(std::string_view name, int number) {
  if (number == 1) return fs::path(name);
  const fs::path plain(name);
  // The split is at the last dot: "Notes 12.12.md" with number 2 becomes "Notes 12.12 (2).md", and
  // a name without an extension gets the number at its end.
  return plain.stem().string() + " (" + std::to_string(number) + ")" + plain.extension().string();
}

}  // namespace

std::optional<fs::path> downloads_folder() {
  std::optional<fs::path> folder;
  if (const char* value = std::getenv("XDG_DOWNLOAD_DIR"); value && *value) folder = expand(value);
  if (!folder) folder = from_user_dirs();
  if (!folder) folder = home() / "Downloads";
  std::error_code ec;
  if (folder->empty() || !fs::is_directory(*folder, ec)) return std::nullopt;
  return folder;
}

Result<std::string> save_new_file(const fs::path& folder, std::string_view name, std::string_view bytes) {
  for (int number = 1; number < 10000; ++number) {
    const fs::path file_name = candidate(name, number);
    const fs::path path = folder / file_name;
    // Created exclusively: a file of that name is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a taken name leads to the next number; any other error, such as a missing folder,
      // would meet every name alike and ends the search.
      if (errno == EEXIST) continue;
      return fail(std::strerror(errno));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A write may take only part of the bytes, and the loop goes on from there. When it stops
      // early, the shortfall in done is what marks the failure below.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done != bytes.size() || !closed) {
      // Taken before unlink, which may set errno itself.
      const std::string text = std::strerror(errno);
      ::unlink(path.c_str());
      return fail(text);
    }
    return file_name.string();
  }
  // Reached when all 9,999 names are taken.
  return fail(std::strerror(EEXIST));
}

Result<void> show_file(const fs::path& file) { return run_open({file.parent_path().string()}); }

}  // namespace plappino::platform
