/*
 * Keeps files in a folder that is checked once and then reached through its open descriptor.
 * Opening makes the folder if needed, opens it without following a link and checks owner and mode;
 * nested folders take the same path, starting from the parent's descriptor. Writing fills a
 * temporary file beside the target and renames it into place. The object owns the descriptor, and
 * moving it hands that ownership on.
 */
#include "desktop/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "store/record_store.h"

namespace plappino::desktop {
namespace {

namespace fs = std::filesystem;

// Keeps temporary names apart when several threads of one process write the same file.
std::atomic<std::uint64_t> temp_counter{0};

std::string system_text(int error) { return std::system_category().message(error); }

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string quoted(const fs::path& path) { return "„" + path.string() + "“"; }

}  // namespace

// Reading by others is allowed here, unlike in the check on opening: 0755 passes, 0770 does not.
bool is_own_unshared_folder(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Result<PrivateFolder> PrivateFolder::open(const fs::path& path) {
  std::error_code ignored;
  // An error here is not lost: if the parent is still missing, making the folder below fails and
  // reports it.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
  return open_at(AT_FDCWD, path, path);
}

Result<PrivateFolder> PrivateFolder::open_at(int parent, const fs::path& name, fs::path path) {
  // An existing entry is accepted for now; the open and the checks after it decide whether it may
  // be used.
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("Der Ordner " + quoted(path) + " lässt sich nicht anlegen: " + system_text(errno));
  // With O_NOFOLLOW a link in the folder's place is refused here, not followed.
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail("Der Ordner " + quoted(path) + " ist kein eigener Ordner: " + system_text(errno));
  // Takes over the descriptor before the checks, so each failing return below closes it.
  PrivateFolder folder(fd, std::move(path));
  // Asks the descriptor, not the name, so the folder judged is the one later used. For mode 0750,
  // the bits under 077 are 050, and the folder is refused.
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail("Der Ordner " + quoted(folder.path_) + ": " + system_text(errno));
  // Made earlier by someone else, or opened to others since: what lies in
  // it may not be the program's.
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
    return fail("Der Ordner " + quoted(folder.path_) + " gehört nicht dir allein.");
  return folder;
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // The -1 left behind keeps the other object's destructor from closing the descriptor now held
    // here.
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<PrivateFolder> PrivateFolder::folder(std::string_view name) const {
  if (!is_plain_name(name)) return fail("Kein gültiger Ordnername.");
  return open_at(fd_, fs::path(name), path_ / name);
}

Result<void> PrivateFolder::write(std::string_view name, std::string_view bytes) const {
  if (!is_plain_name(name)) return fail("Kein gültiger Dateiname.");
  // The first write of a.svg by process 812 uses .a.svg.812.0.tmp. It lies in the same folder, so
  // the rename can replace the target in one step.
  const std::string temp = "." + std::string(name) + "." + std::to_string(::getpid()) + "." +
                           std::to_string(temp_counter.fetch_add(1)) + ".tmp";
  // O_EXCL with O_CREAT never follows a link of the temporary's name.
  const int fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(system_text(errno));
  auto written = store::write_all(fd, bytes);
  // A failed close counts as a failed write, but does not replace an earlier error.
  if (::close(fd) != 0 && written) written = fail(system_text(errno));
  if (written && ::renameat(fd_, temp.c_str(), fd_, std::string(name).c_str()) != 0)
    written = fail(system_text(errno));
  // After a successful rename the temporary name is gone; on failure it is removed and the old
  // target stays.
  if (!written) ::unlinkat(fd_, temp.c_str(), 0);
  return written;
}

bool PrivateFolder::has_file(std::string_view name) const {
  struct stat status {};
  return is_plain_name(name) && ::fstatat(fd_, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

void PrivateFolder::remove(std::string_view name) const {
  if (is_plain_name(name)) ::unlinkat(fd_, std::string(name).c_str(), 0);
}

}  // namespace plappino::desktop
