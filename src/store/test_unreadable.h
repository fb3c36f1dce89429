#pragma once
// A file the calling thread cannot read, for tests: its mode is 000, and
// while this lives the thread lacks the capabilities with which root reads
// and writes what its modes forbid, so the tests run the same as root.
// Capabilities belong to a thread: only reads on this one are refused.
// Below it, a file whose read fails.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

namespace plappino::store {

class UnreadableFile {
 public:
  explicit UnreadableFile(std::filesystem::path path)
      : path_(std::move(path)), mode_(std::filesystem::status(path_).permissions()) {
    std::filesystem::permissions(path_, std::filesystem::perms::none);
    had_caps_ = ::syscall(SYS_capget, &header_, caps_) == 0;
    if (!had_caps_) return;
    __user_cap_data_struct without[2] = {caps_[0], caps_[1]};
    without[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &header_, without);
  }
  ~UnreadableFile() { readable_again(); }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  void readable_again() {
    if (had_caps_) ::syscall(SYS_capset, &header_, caps_);
    had_caps_ = false;
    std::error_code ignored;
    std::filesystem::permissions(path_, mode_, ignored);
  }

 private:
  std::filesystem::path path_;
  std::filesystem::perms mode_;
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps_[2]{};
  bool had_caps_ = false;
};

// Puts in place of `path` a file whose read fails with an I/O error, as on a
// failing disk: a link to this process's own memory, whose first page is
// never mapped. Opening it needs no privileges.
inline void make_read_fail(const std::filesystem::path& path) {
  std::filesystem::create_symlink("/proc/self/mem", path);
}

}  // namespace plappino::store
