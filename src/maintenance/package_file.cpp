/*
 * Keeps package bytes in a file that has no name once it is created; the descriptor alone keeps
 * the content alive. Reading copies it into memory whole.
 */
#include "maintenance/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plappino::maintenance {

Result<PackageFile> PackageFile::create(const std::filesystem::path& folder) {
  // mkostemp replaces the X characters in this string, so the unlink below gets the real name.
  std::string name = (folder / "update-package.XXXXXX").string();
  // mkostemp creates the file with mode 0600.
  audio::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return fail("package file: " + audio::os_error_text());
  if (::unlink(name.c_str()) != 0) return fail("package file: " + audio::os_error_text());
  return PackageFile(std::move(fd));
}

Result<std::string> PackageFile::read() const {
  struct stat info {};
  if (::fstat(fd(), &info) != 0) return fail("package file: " + audio::os_error_text());
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pread leaves the file position alone, which matters because copies share one descriptor.
    // Short reads continue at `done`.
    const ssize_t n = ::pread(fd(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("package file: " + audio::os_error_text());
    if (n == 0) return fail("package file: shorter than it was");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace plappino::maintenance
