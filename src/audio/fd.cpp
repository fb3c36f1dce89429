/*
 * Wraps POSIX file descriptors so that a failed call comes back as a Result carrying the system's
 * error text, and interrupted opens, reads, writes and syncs are repeated. open_file hands out an
 * owning UniqueFd, while the write and sync helpers take a plain descriptor that stays the
 * caller's. The error text comes from errno, so it is fetched right after the failing call, before
 * another call can change it.
 */
#include "audio/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace plappino::audio {

std::string os_error_text(int code) { return std::generic_category().message(code); }
std::string os_error_text() { return os_error_text(errno); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before it is overwritten, or it would leak. The self-move check
    // keeps an object from closing the descriptor it should keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<void> UniqueFd::close() {
  // Releasing first leaves fd_ at -1, so the destructor cannot close the same number again after
  // it may have been given to another file.
  const int fd = release();
  // After close(2) fails the descriptor is gone all the same; never retry it.
  if (fd >= 0 && ::close(fd) != 0) return fail(os_error_text());
  return {};
}

Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error_text());
  return UniqueFd(fd);
}

Result<void> write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text());
    }
    // A write may take only part: 4 of 10 bytes written leaves the last 6 for the next round.
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

Result<void> write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text());
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
    // The offset moves along with the span: 4 of 10 bytes written at 100 puts the other 6 at 104.
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Result<void> sync_file(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(os_error_text());
  return {};
}

Result<void> sync_folder(const std::filesystem::path& folder) {
  auto dir = PLAPPINO_TRY(open_file(folder, O_RDONLY | O_DIRECTORY));
  PLAPPINO_TRY(sync_file(dir.get()));
  return dir.close();
}

Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  auto file = PLAPPINO_TRY(open_file(path, O_RDONLY));
  std::vector<uint8_t> bytes;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
    // The size only saves reallocations; the loop below reads until end of file whatever fstat
    // said.
    bytes.reserve(static_cast<size_t>(info.st_size));
  }
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text());
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace plappino::audio
