#pragma once
// What the X server knows of a top-level window: where it stands and the
// parts of it that take clicks (its input shape), read in this process, so
// that a test can act in the moment a window changes them.
#include <optional>
#include <string>
#include <vector>

namespace plappino::test {

struct ShapedWindow {
  struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  Box area;                  // on the screen
  std::vector<Box> inputs;   // in the window, as the X server hands them out
};

// The topmost shown window titled `name` on `display`, a top-level one or
// one a window manager framed; none when there is none or the display does
// not answer.
std::optional<ShapedWindow> shaped_window(const std::string& display, const std::string& name);

}  // namespace plappino::test
