#pragma once
// A private X11 desktop for tests: Xvfb on a free display with a window
// manager that honours the windows' hints, and the X tools that act as the
// person (xdotool) or take screenshots (xwd).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/subprocess.h"

namespace plappino::test {

class XSession {
 public:
  // The tools a session needs that this machine lacks; empty when all are there.
  static std::vector<std::string> missing_tools();

  // Starts the server and the window manager; `ok()` tells whether both run.
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }
  // "DISPLAY=:N" for a child's environment.
  std::string display_env() const { return "DISPLAY=" + display_; }

  // Runs an X tool against this display; its standard output, or none when it failed.
  std::optional<std::string> run(std::vector<std::string> argv) const;
  // Presses and lets go of keys as xdotool names them ("alt+space").
  bool key(const std::string& keys) const;
  // The whole screen as a binary PPM image.
  std::optional<std::string> screen_ppm() const;
  // The whole screen written as a PNG file.
  bool screenshot(const std::filesystem::path& png) const;

 private:
  std::string display_;
  std::optional<Child> server_;
  std::optional<Child> window_manager_;
  bool ok_ = false;
};

// How many distinct colours a binary PPM image shows (a blank screen has one).
std::size_t distinct_colours(const std::string& ppm);

}  // namespace plappino::test
