#pragma once
// A temporary HOME for one test: the data folder and the launch agent lie
// inside it, and HOME is restored afterwards.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "store/paths.h"
#include "store/test_folder.h"

namespace plappino::app {

class TestHome {
 public:
  TestHome() {
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", folder_.path().c_str(), 1);
    std::filesystem::create_directories(data_dir());
  }
  ~TestHome() { old_ ? ::setenv("HOME", old_->c_str(), 1) : ::unsetenv("HOME"); }
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path data_dir() const { return store::data_dir(); }
  std::filesystem::path recordings() const { return store::recordings_dir(); }

 private:
  store::TestFolder folder_;
  std::optional<std::string> old_;
};

}  // namespace plappino::app
