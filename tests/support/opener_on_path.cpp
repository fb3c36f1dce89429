/*
 * Puts a folder with a generated `xdg-open` script at the front of PATH, reads back what the
 * script recorded, and restores PATH at the end.
 */
#include "support/opener_on_path.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/eventually.h"

namespace plappino::test {

namespace fs = std::filesystem;

OpenerOnPath::OpenerOnPath(const std::string& script) {
  const fs::path program = folder_ / "xdg-open";
  // The temporary stream closes with this statement, so the script is fully written before it is
  // made executable.
  std::ofstream(program) << "#!/bin/sh\nRECORD='" << (folder_ / "record").string() << "'\n" << script << "\n";
  fs::permissions(program, fs::perms::owner_all);
  // Left empty when PATH was unset, which tells the destructor to unset it again.
  if (const char* path = std::getenv("PATH")) old_path_ = path;
  ::setenv("PATH", (folder_.path().string() + ":" + old_path_.value_or("/usr/bin:/bin")).c_str(), 1);
}

OpenerOnPath::~OpenerOnPath() {
  if (old_path_) {
    ::setenv("PATH", old_path_->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

std::optional<std::string> OpenerOnPath::record(std::chrono::milliseconds limit) const {
  const fs::path file = folder_ / "record";
  if (!test_support::eventually([&] { return fs::exists(file); }, limit)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace plappino::test
