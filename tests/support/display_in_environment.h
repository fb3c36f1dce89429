#pragma once
// Names a display in this process's environment for as long as it lives:
// what opens "the display" (Xlib, the toolkit) opens the test's own.
#include <cstdlib>
#include <optional>
#include <string>

namespace plappino::test {

class DisplayInEnvironment {
 public:
  explicit DisplayInEnvironment(const std::string& display) {
    if (const char* before = std::getenv("DISPLAY")) before_ = before;
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayInEnvironment() {
    if (before_) ::setenv("DISPLAY", before_->c_str(), 1);
    else ::unsetenv("DISPLAY");
  }
  DisplayInEnvironment(const DisplayInEnvironment&) = delete;
  DisplayInEnvironment& operator=(const DisplayInEnvironment&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace plappino::test
