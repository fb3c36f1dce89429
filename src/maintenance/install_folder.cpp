/*
 * Replaces an installed program with the content of a package. The package is decompressed and
 * unpacked into a new folder beside the old one, and both are checked before anything is renamed,
 * so a refusal leaves the install folder as it was. The swap is a single exchange where the system
 * can do it, otherwise two renames. Failure paths after unpacking begins also remove the new
 * folder.
 */
#include "maintenance/install_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>

#include "maintenance/package_archive.h"

namespace plappino::maintenance {
namespace {

// The status is taken without following links, so a symbolic link does not pass as a file.
bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

// Sharing the parent folder lets a plain rename do the swap. The process id and the counter keep
// names apart: "app" gives ".app-new-1234-0", then ".app-old-1234-1".
std::filesystem::path sibling(const std::filesystem::path& folder, std::string_view what) {
  static std::atomic<unsigned> counter{0};
  return folder.parent_path() / ("." + folder.filename().string() + "-" + std::string(what) + "-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

std::set<std::string> top_level_names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename());
  return names;
}

void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

bool parent_writable(const std::filesystem::path& install_folder) {
  return ::access(install_folder.parent_path().c_str(), W_OK) == 0;
}

Result<std::filesystem::path> replace_install_folder(const std::filesystem::path& install_folder,
                                                     std::string_view package) {
  const std::string tar = PLAPPINO_TRY(decompress_brotli(package));
  const auto fresh = sibling(install_folder, "new");
  std::error_code ec;
  // An already existing folder gives false without an error, so both results are tested and a
  // leftover is never unpacked into.
  if (!std::filesystem::create_directory(fresh, ec) || ec) return fail("cannot create " + fresh.string());
  auto unpacked = unpack_tar(tar, fresh);
  if (!unpacked) {
    remove_tree(fresh);
    return fail(unpacked.error());
  }
  if (!is_plain_file(fresh / kInstallMarker) || !is_plain_file(fresh / kInstalledExecutable)) {
    remove_tree(fresh);
    return fail("package without marker or executable");
  }
  const auto ours = top_level_names(fresh);
  // The old folder is deleted after the swap, and a foreign entry in it would be lost. Only
  // top-level names are compared.
  for (const auto& name : top_level_names(install_folder)) {
    if (!ours.contains(name)) {
      remove_tree(fresh);
      return fail("install folder holds " + name + ", which the package does not lay out");
    }
  }
  const auto aside = sibling(install_folder, "old");
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, install_folder.c_str(), RENAME_EXCHANGE) == 0) {
    remove_tree(fresh);  // now the old program
  } else {
    // The old folder must step aside first, because rename cannot replace a directory that has
    // entries.
    if (::rename(install_folder.c_str(), aside.c_str()) != 0) {
      remove_tree(fresh);
      return fail("cannot move the install folder aside");
    }
    if (::rename(fresh.c_str(), install_folder.c_str()) != 0) {
      (void)::rename(aside.c_str(), install_folder.c_str());
      remove_tree(fresh);
      return fail("cannot move the new program in place");
    }
    remove_tree(aside);
  }
  return install_folder / kInstalledExecutable;
}

}  // namespace plappino::maintenance
