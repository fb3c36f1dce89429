#pragma once
// An advisory lock on a file beside a record, held for one read-modify-write,
// so two processes (the application and a command-line mode) that rewrite
// the same record never lose each other's change.
#include <filesystem>

namespace plappino::store {

class FileLock {
 public:
  // Waits for the lock on `lock_path` (created 0600 when missing). When the
  // file cannot be made the lock is not held; the write that follows reports
  // its own failure.
  explicit FileLock(const std::filesystem::path& lock_path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace plappino::store
