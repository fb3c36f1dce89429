#pragma once
// Small POSIX file helpers of the audio files: an owning descriptor and the
// operating system's error text, which failed file operations carry.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace plappino::audio {

// The operating system's description of errno (or of `code`).
std::string os_error_text();
std::string os_error_text(int code);

// Owns one file descriptor; closing at destruction ignores errors, `close()`
// reports them.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  Result<void> close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC; the error is the system's text.
Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, unsigned mode = 0666);
// Writes every byte (retrying short writes and interrupts).
Result<void> write_all(int fd, std::span<const uint8_t> bytes);
// Writes every byte at `offset`.
Result<void> write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset);
// Flushes the file's data to the disk (retrying interrupts).
Result<void> sync_file(int fd);
// Flushes a folder's entries, so a rename or a new file inside it survives a crash.
Result<void> sync_folder(const std::filesystem::path& folder);
// The whole file; the error is the system's text.
Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace plappino::audio
