/*
 * Reads a regular file into a string in one call and reports failures as errno values in an
 * error_code. The file is opened first and then checked through its descriptor, so the file that
 * was checked is the one read.
 */
#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plappino {
namespace {

// The generic category lets is_missing_file_error compare these codes with std::errc.
std::error_code system_error(int code) { return {code, std::generic_category()}; }

// Owns the descriptor; a copy would close it twice.
class ClosedAtEnd {
 public:
  explicit ClosedAtEnd(int fd) : fd_(fd) {}
  ~ClosedAtEnd() { ::close(fd_); }
  ClosedAtEnd(const ClosedAtEnd&) = delete;
  ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  // Not blocking, so a pipe in the file's place cannot hold the open.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(system_error(errno));
  const ClosedAtEnd closed(fd);

  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(system_error(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(system_error(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(system_error(EINVAL));

  std::string bytes;
  // The size is only a hint: reading goes on until read returns 0, so a file that grew is still
  // read to its end.
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool is_missing_file_error(std::error_code error) {
  // The second error arises when a parent in the path is a file, as in "a/b" with "a" a file.
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

}  // namespace plappino
