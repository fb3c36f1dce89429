#pragma once
// Whether a folder and everything in it is private to its owner: folders
// 0700, files 0600, nothing else open to group or others.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace plappino::test_support {

// Each entry (the folder included) that is not private, as "<path> <mode>"
// with the mode in octal; empty when all is private.
inline std::vector<std::string> entries_not_private(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> open;
  auto check = [&](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    const unsigned mode = info.st_mode & 07777;
    const bool is_private = S_ISDIR(info.st_mode)   ? mode == 0700
                            : S_ISREG(info.st_mode) ? mode == 0600
                                                    : (mode & 077) == 0 || S_ISLNK(info.st_mode);
    if (!is_private) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "%04o", mode);
      open.push_back(path.string() + " " + octal);
    }
  };
  check(folder);
  std::error_code ec;
  for (fs::recursive_directory_iterator walk(folder, ec), end; !ec && walk != end; walk.increment(ec))
    check(walk->path());
  return open;
}

}  // namespace plappino::test_support
