#pragma once
// A private X11 desktop for tests: Xvfb on a display it picks, with a window
// manager that honours the windows' hints, a session bus of its own, and
// the X tools that act as the person (xdotool); screenshots are read from
// the server directly.
// Ending the session ends the bus with every service it activated, the
// window manager and the server.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/subprocess.h"
#include "support/session_bus.h"

struct _XDisplay;

namespace plappino::test {

// A place on the screen or in an image (0, 0 the top left).
struct Pixel {
  int x = 0;
  int y = 0;
};

class XSession {
 public:
  // The tools a session needs that this machine lacks; empty when all are there.
  static std::vector<std::string> missing_tools();

  // Starts the server and the window manager (its command line; Openbox
  // unless told), once more when they do not come up; `ok()` tells whether
  // both run, `failure()` what did not.
  explicit XSession(std::vector<std::string> window_manager = {"openbox"});
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& failure() const { return failure_; }
  const std::string& display() const { return display_; }
  // "DISPLAY=:N" for a child's environment.
  std::string display_env() const { return "DISPLAY=" + display_; }
  // "DBUS_SESSION_BUS_ADDRESS=..." of the session's bus.
  std::string bus_env() const { return bus_->address_env(); }
  const std::string& bus_address() const { return bus_->address(); }
  // The environment the session's tools run in: display, bus, PATH, HOME.
  std::vector<std::string> env() const;

  // Runs an X tool against this display; its standard output, or none when it failed.
  std::optional<std::string> run(std::vector<std::string> argv) const;
  // Waits until a visible window of this name is mapped; false once `limit`
  // has passed without one.
  bool window_shows(const std::string& name, std::chrono::milliseconds limit) const;
  // Presses and lets go of keys as xdotool names them ("alt+space").
  bool key(const std::string& keys) const;
  // The whole screen as a binary PPM image.
  std::optional<std::string> screen_ppm() const;
  // The part of the screen `width` by `height` pixels from `corner`, cut
  // to the screen, as a binary PPM image: read many times in the while a
  // loaded machine takes for the whole screen, for what shows only a few
  // seconds. None where nothing of it lies on the screen.
  std::optional<std::string> screen_part_ppm(Pixel corner, int width, int height) const;
  // The screen once two readings a moment apart agree (nothing is still
  // drawing), or the last reading when it has not settled within `limit`.
  std::optional<std::string> still_screen_ppm(std::chrono::seconds limit) const;
  // The screen, once still, written as a PNG file.
  bool screenshot(const std::filesystem::path& png) const;

 private:
  struct CloseDisplay {
    void operator()(_XDisplay* display) const;
  };
  // Empty once the server and the window manager are up; else what did not come up.
  std::string start_desktop();
  void end_desktop();
  std::vector<std::string> window_manager_command_;
  std::string display_;
  // The test's own connection for reading the screen, opened on first use.
  mutable std::unique_ptr<_XDisplay, CloseDisplay> display_connection_;
  std::optional<Child> server_;
  std::optional<Child> window_manager_;
  std::optional<SessionBus> bus_;
  bool ok_ = false;
  std::string failure_;
};

// How many distinct colours a binary PPM image shows (a blank screen has one).
std::size_t distinct_colours(const std::string& ppm);
// How many pixels of a binary PPM image have this colour (0xRRGGBB).
std::size_t pixels_of_colour(const std::string& ppm, std::uint32_t rgb);
// Where they are, row by row.
std::vector<Pixel> places_of_colour(const std::string& ppm, std::uint32_t rgb);
// The pixels (0xRRGGBB) of the rectangle at `corner`, `width` by `height`,
// of a binary PPM image, row by row; those outside the image are left out.
std::vector<std::uint32_t> pixels_within(const std::string& ppm, Pixel corner, int width, int height);
// Whether a solid rectangle of this colour, at least `width` by `height`
// pixels, lies anywhere in a binary PPM image.
bool has_block_of_colour(const std::string& ppm, std::uint32_t rgb, int width, int height);

}  // namespace plappino::test
