#pragma once
// The test as a window manager that frames one window with an offset, as
// an XWayland window manager frames every window (with room for shadows):
// the window is taken from the session's window manager into a frame of the
// test's own, stands in it `offset` pixels right of and below the frame's
// origin, and its _NET_FRAME_EXTENTS say so. What the framed window asks
// of the frame is answered when the test asks about it (`area`,
// `takes_clicks`): a new size is granted, a move is not. When the frame
// ends, the window goes back to the screen.
#include <memory>
#include <string>

struct _XDisplay;

namespace plappino::test {

class WindowFrame {
 public:
  WindowFrame(const std::string& display, unsigned long window, int offset);
  ~WindowFrame();
  WindowFrame(const WindowFrame&) = delete;
  WindowFrame& operator=(const WindowFrame&) = delete;

  // Whether the window stands in the frame, shown; else what went wrong.
  const std::string& failure() const { return failure_; }
  // Where the window stands on the screen.
  struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  Area area() const;
  // Whether the window shows in its frame.
  bool shown() const;
  // Whether the window takes clicks anywhere (an empty input shape lets
  // them all through).
  bool takes_clicks() const;

 private:
  struct CloseDisplay {
    void operator()(_XDisplay* display) const;
  };
  void serve() const;

  std::unique_ptr<_XDisplay, CloseDisplay> display_;
  unsigned long window_ = 0;
  unsigned long frame_ = 0;
  int offset_ = 0;
  std::string failure_;
};

}  // namespace plappino::test
