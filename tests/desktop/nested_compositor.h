#pragma once
// A Wayland compositor shown as a window of the test's X display, as large
// as it (weston's over the whole of it, the others' framed by the test's
// window manager), with or without XWayland: the keys and the pointer of the
// test's display reach it as a person's would, and its X11 programs run on
// an X display of its own. weston, sway (as a plain user where the test
// runs as root: sway refuses root), mutter and KWin; xhost lets the test's
// user onto the X displays of sway and mutter.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/subprocess.h"
#include "store/test_folder.h"
#include "support/x_session.h"

namespace plappino::test {

enum class Compositor { weston, sway, mutter, kwin };
std::string_view name_of(Compositor compositor);

class NestedCompositor {
 public:
  // Whether this machine has the compositor, and XWayland with `xwayland`:
  // a test of one that is not installed is skipped.
  static bool installed(Compositor kind, bool xwayland);
  // The compositor once its socket is there and, with `xwayland`, its X
  // display announced. Fails, naming the compositor, what went wrong and
  // what it said, where one that is installed does not come up within two
  // minutes (ample on a busy machine). `home` is its home and runtime
  // folder, where its socket "wayland-test" lies (sway's lies in a folder
  // of its own).
  static Result<NestedCompositor> start(Compositor kind, const XSession& x, const std::filesystem::path& home,
                                        bool xwayland);
  NestedCompositor(NestedCompositor&&) = default;
  NestedCompositor& operator=(NestedCompositor&&) = default;
  ~NestedCompositor();

  // Its X display, as DISPLAY names it; empty without XWayland.
  const std::string& x_display() const { return x_display_; }
  // "DISPLAY=..." of that display, which lets the test's user on.
  std::vector<std::string> x_env() const;
  // "WAYLAND_DISPLAY=..." for a program of the session.
  std::string wayland_env() const { return "WAYLAND_DISPLAY=" + wayland_display_; }
  // Runs an X tool on its X display: its standard output, none when it failed.
  std::optional<std::string> run_x(std::vector<std::string> argv) const;

 private:
  NestedCompositor() = default;
  static Result<NestedCompositor> start_kwin(const XSession& x, const std::filesystem::path& home, bool xwayland);

  std::optional<Child> process_;
  std::string wayland_display_;
  std::string x_display_;
  // A folder of its own: sway's runtime folder, where it runs as another
  // user; the copy of KWin's program.
  std::unique_ptr<store::TestFolder> own_folder_;
};

}  // namespace plappino::test
