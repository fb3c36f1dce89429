#include "support/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <thread>

namespace plappino::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (::access((fs::path(dirs.substr(start, end - start)) / tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::vector<std::string> base_env(const std::string& display) {
  return {"DISPLAY=" + display, "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
          "HOME=" + fs::temp_directory_path().string()};
}

SpawnOptions options(std::vector<std::string> argv, std::vector<std::string> env, bool capture) {
  SpawnOptions o;
  o.argv = std::move(argv);
  o.env = std::move(env);
  if (capture) {
    o.out = Output::capture;
    o.err = Output::capture;
  }
  return o;
}

// How long each part of the desktop may take to come up. Generous: on a
// loaded machine a server and a window manager take seconds; a wait that
// succeeds ends as soon as the part is there.
constexpr auto kPartLimit = 60s;

// Whether the window manager has announced itself: it lists what it
// supports on the root window, the state a window asks for among it.
bool window_manager_announced(Display* display) {
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
  if (supported == None || fullscreen == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                         &count, &after, &data) != Success || !data)
    return false;
  const Atom* atoms = reinterpret_cast<const Atom*>(data);
  const bool found = format == 32 && std::find(atoms, atoms + count, fullscreen) != atoms + count;
  XFree(data);
  return found;
}

std::string seconds_text(std::chrono::seconds limit) { return std::to_string(limit.count()) + " s"; }

}  // namespace

std::vector<std::string> XSession::missing_tools() {
  std::vector<std::string> missing;
  for (const char* tool :
       {"Xvfb", "openbox", "xdotool", "xclip", "xprop", "pnmtopng", "setxkbmap", "dbus-daemon", "xterm"})
    if (!on_path(tool)) missing.emplace_back(tool);
  return missing;
}

XSession::XSession(std::vector<std::string> window_manager) : window_manager_command_(std::move(window_manager)) {
  failure_ = start_desktop();
  if (failure_.empty()) {
    ok_ = true;
    return;
  }
  // A desktop that did not come up once (a part that died at its start on
  // a loaded machine) gets one fresh start.
  end_desktop();
  const std::string first = failure_;
  failure_ = start_desktop();
  ok_ = failure_.empty();
  if (!ok_) {
    failure_ = "Der Testdesktop kommt nicht hoch: " + first + "; beim zweiten Versuch: " + failure_;
    std::cerr << failure_ << "\n";
  }
}

std::string XSession::start_desktop() {
  // The server takes the first free display itself and names it once it
  // accepts connections: no other server can take the number in between.
  auto xvfb = options({"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, base_env(""),
                      false);
  xvfb.out = Output::capture;
  auto server = Child::start(xvfb);
  if (!server) return "Xvfb startet nicht: " + server.error();
  server_ = std::move(*server);
  const auto server_until = std::chrono::steady_clock::now() + kPartLimit;
  while (server_->out().find('\n') == std::string::npos) {
    if (const auto ended = server_->wait_for(50ms))
      return "Xvfb endete beim Start mit " +
             (ended->code ? "Code " + std::to_string(*ended->code) : "Signal " + std::to_string(ended->signal.value_or(0)));
    if (std::chrono::steady_clock::now() > server_until)
      return "Xvfb nennt binnen " + seconds_text(kPartLimit) + " keinen Bildschirm";
  }
  const std::string number = server_->out().substr(0, server_->out().find('\n'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    return "Xvfb nennt keinen Bildschirm, sondern \"" + number + "\"";
  display_ = ":" + number;

  // Without a bus of its own, a toolkit program on this display would
  // autolaunch one that outlives the session.
  bus_.emplace(base_env(display_));
  if (!bus_->ok()) return "der Sitzungsbus (dbus-daemon) startet nicht";

  const std::string& name = window_manager_command_.front();
  auto manager = Child::start(options(window_manager_command_, env(), false));
  if (!manager) return name + " startet nicht: " + manager.error();
  window_manager_ = std::move(*manager);
  // Up once it has announced itself: a program started before that (weston
  // asking to be full screen, a window asking to stay on top) is not heard.
  const std::unique_ptr<Display, CloseDisplay> watch(XOpenDisplay(display_.c_str()));
  if (!watch) return "der Bildschirm " + display_ + " von Xvfb nimmt keine Verbindung an";
  const auto manager_until = std::chrono::steady_clock::now() + kPartLimit;
  while (!window_manager_announced(watch.get())) {
    if (window_manager_->wait_for(50ms)) return name + " endete beim Start";
    if (std::chrono::steady_clock::now() > manager_until)
      return name + " kündigt sich binnen " + seconds_text(kPartLimit) + " nicht an";
  }
  return {};
}

void XSession::end_desktop() {
  display_connection_.reset();
  bus_.reset();
  if (window_manager_) window_manager_->kill(15);
  if (server_) server_->kill(15);
  window_manager_.reset();
  server_.reset();
}

XSession::~XSession() { end_desktop(); }

std::vector<std::string> XSession::env() const {
  auto env = base_env(display_);
  if (bus_ && bus_->ok()) env.push_back(bus_->address_env());
  return env;
}

std::optional<std::string> XSession::run(std::vector<std::string> argv) const {
  // Generous: a screenshot of the whole screen on a loaded machine is slow.
  const std::string program = argv.front();
  auto out = run_process(options(std::move(argv), env(), true), std::chrono::seconds(60));
  if (!out) return std::nullopt;
  // Said, as it is no answer of the program asked but one that never ends.
  if (out->overflowed) std::cerr << program << " gibt mehr aus, als behalten wird; beendet\n";
  if (!out->status.success()) return std::nullopt;
  return out->out;
}

bool XSession::window_shows(const std::string& name, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto found = run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
    if (found && !found->empty()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    // Each look starts a program: not more often than this.
    std::this_thread::sleep_for(200ms);
  }
}

bool XSession::key(const std::string& keys) const { return run({"xdotool", "key", "--clearmodifiers", keys}).has_value(); }

namespace {

// Xlib's own handler ends the process on any error; a window that goes away
// while the screen is read is only a reason to read it again.
std::atomic<int> x_errors{0};
int count_x_error(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

// The root window's pixels from `corner`, `width` by `height` cut to the
// screen, as a binary PPM image with 8 bits per sample.
std::optional<std::string> read_root(Display* display, Pixel corner, int width, int height) {
  const int errors_before = x_errors.load();
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, root, &attributes)) return std::nullopt;
  const auto within = [](std::int64_t v, int size) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, size)); };
  const int left = within(corner.x, attributes.width);
  const int top = within(corner.y, attributes.height);
  const int right = within(std::int64_t{corner.x} + width, attributes.width);
  const int bottom = within(std::int64_t{corner.y} + height, attributes.height);
  if (right <= left || bottom <= top) return std::nullopt;
  XImage* image = XGetImage(display, root, left, top, right - left, bottom - top, AllPlanes, ZPixmap);
  XSync(display, False);
  if (!image) return std::nullopt;
  if (x_errors.load() != errors_before || image->red_mask == 0) {
    XDestroyImage(image);
    return std::nullopt;
  }
  const auto channel = [](unsigned long pixel, unsigned long mask) -> char {
    int shift = 0;
    while (!(mask & 1)) mask >>= 1, ++shift;
    return static_cast<char>(((pixel >> shift) & mask) * 255 / mask);
  };
  std::string ppm = "P6\n" + std::to_string(image->width) + " " + std::to_string(image->height) + "\n255\n";
  ppm.reserve(ppm.size() + 3 * static_cast<std::size_t>(image->width) * image->height);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      ppm += channel(pixel, image->red_mask);
      ppm += channel(pixel, image->green_mask);
      ppm += channel(pixel, image->blue_mask);
    }
  XDestroyImage(image);
  return ppm;
}

}  // namespace

void XSession::CloseDisplay::operator()(Display* display) const { XCloseDisplay(display); }

std::optional<std::string> XSession::screen_ppm() const {
  return screen_part_ppm({0, 0}, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
}

std::optional<std::string> XSession::screen_part_ppm(Pixel corner, int width, int height) const {
  // Read in this process: a pipe of screenshot tools on a busy machine
  // sometimes gave nothing at all. A reading that fails (a window went away
  // meanwhile) is tried again on a fresh connection for a while.
  const auto until = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    if (!display_connection_) {
      XSetErrorHandler(count_x_error);
      display_connection_.reset(XOpenDisplay(display_.c_str()));
    }
    if (display_connection_)
      if (auto ppm = read_root(display_connection_.get(), corner, width, height)) return ppm;
    display_connection_.reset();
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
}

std::optional<std::string> XSession::still_screen_ppm(std::chrono::seconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  auto last = screen_ppm();
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(250ms);
    auto now = screen_ppm();
    if (now && last && *now == *last) return now;
    if (now) last = std::move(now);
  }
  return last;
}

bool XSession::screenshot(const fs::path& png) const {
  const auto ppm = still_screen_ppm(std::chrono::seconds(30));
  if (!ppm) return false;
  const fs::path image = png.parent_path() / (png.stem().string() + ".ppm");
  std::ofstream(image, std::ios::binary | std::ios::trunc) << *ppm;
  const auto bytes = run({"pnmtopng", image.string()});
  fs::remove(image);
  if (!bytes || bytes->empty()) return false;
  std::ofstream(png, std::ios::binary | std::ios::trunc) << *bytes;
  return true;
}

namespace {

// Calls `each` with every pixel (0xRRGGBB) of a binary PPM image and its
// place; samples of more than 8 bits (some converters write 16) are scaled
// down.
template <typename Each>
void for_each_pixel(const std::string& ppm, Each each) {
  // "P6\n<width> <height>\n<max>\n" then one or two bytes per sample.
  std::size_t at = 0;
  std::string fields[4];
  for (auto& field : fields) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) field += ppm[at++];
  }
  ++at;
  if (fields[0] != "P6" || fields[3].empty() || fields[3].size() > 5) return;
  const unsigned long max = std::stoul(fields[3]);
  if (max == 0 || max > 65535) return;
  const std::size_t width = max > 255 ? 2 : 1;
  const auto sample = [&](std::size_t from) -> std::uint32_t {
    unsigned long value = static_cast<unsigned char>(ppm[from]);
    if (width == 2) value = value << 8 | static_cast<unsigned char>(ppm[from + 1]);
    return static_cast<std::uint32_t>((value * 255 + max / 2) / max);
  };
  const unsigned long columns = std::stoul("0" + fields[1]);
  if (columns == 0) return;
  for (std::size_t pixel = 0; at + 3 * width <= ppm.size(); at += 3 * width, ++pixel)
    each(sample(at) << 16 | sample(at + width) << 8 | sample(at + 2 * width), Pixel{static_cast<int>(pixel % columns),
                                                                               static_cast<int>(pixel / columns)});
}

}  // namespace

std::size_t distinct_colours(const std::string& ppm) {
  std::set<std::uint32_t> colours;
  for_each_pixel(ppm, [&](std::uint32_t rgb, Pixel) { colours.insert(rgb); });
  return colours.size();
}

std::size_t pixels_of_colour(const std::string& ppm, std::uint32_t rgb) {
  std::size_t count = 0;
  for_each_pixel(ppm, [&](std::uint32_t pixel, Pixel) { count += pixel == rgb; });
  return count;
}

std::vector<Pixel> places_of_colour(const std::string& ppm, std::uint32_t rgb) {
  std::vector<Pixel> places;
  for_each_pixel(ppm, [&](std::uint32_t pixel, Pixel place) {
    if (pixel == rgb) places.push_back(place);
  });
  return places;
}

std::vector<std::uint32_t> pixels_within(const std::string& ppm, Pixel corner, int width, int height) {
  std::vector<std::uint32_t> pixels;
  for_each_pixel(ppm, [&](std::uint32_t pixel, Pixel place) {
    if (place.x >= corner.x && place.x < corner.x + width && place.y >= corner.y && place.y < corner.y + height)
      pixels.push_back(pixel);
  });
  return pixels;
}

bool has_block_of_colour(const std::string& ppm, std::uint32_t rgb, int width, int height) {
  // How far each column is of the colour, up from the present row.
  std::vector<int> column_heights;
  int run = 0;
  bool found = false;
  for_each_pixel(ppm, [&](std::uint32_t pixel, Pixel place) {
    if (place.x >= static_cast<int>(column_heights.size())) column_heights.resize(place.x + 1, 0);
    int& column = column_heights[place.x];
    column = pixel == rgb ? column + 1 : 0;
    run = column >= height ? (place.x > 0 ? run + 1 : 1) : 0;
    found = found || run >= width;
  });
  return found;
}

}  // namespace plappino::test
