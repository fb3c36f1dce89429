#include "support/x_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

SpawnOptions options(std::vector<std::string> argv, const std::string& display, bool capture) {
  SpawnOptions o;
  o.argv = std::move(argv);
  o.env = base_env(display);
  if (capture) {
    o.out = Output::capture;
    o.err = Output::capture;
  }
  return o;
}

}  // namespace

std::vector<std::string> XSession::missing_tools() {
  std::vector<std::string> missing;
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xclip", "xwd", "xwdtopnm", "pnmtopng", "dbus-run-session"})
    if (!on_path(tool)) missing.emplace_back(tool);
  return missing;
}

XSession::XSession() {
  // A display number no other server holds: its lock file is absent.
  for (int n = 90 + static_cast<int>(::getpid() % 50); n < 400; ++n) {
    if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
      continue;
    display_ = ":" + std::to_string(n);
    auto server = Child::start(
        options({"Xvfb", display_, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, display_, false));
    if (!server) return;
    server_ = std::move(*server);
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    if (!fs::exists(socket)) return;
    break;
  }
  if (!server_) return;
  auto manager = Child::start(options({"openbox"}, display_, false));
  if (!manager) return;
  window_manager_ = std::move(*manager);
  std::this_thread::sleep_for(300ms);
  ok_ = true;
}

XSession::~XSession() {
  if (window_manager_) window_manager_->kill(15);
  if (server_) server_->kill(15);
}

std::optional<std::string> XSession::run(std::vector<std::string> argv) const {
  auto out = run_process(options(std::move(argv), display_, true), std::chrono::seconds(20));
  if (!out || !out->status.success()) return std::nullopt;
  return out->out;
}

bool XSession::key(const std::string& keys) const { return run({"xdotool", "key", "--clearmodifiers", keys}).has_value(); }

std::optional<std::string> XSession::screen_ppm() const {
  return run({"sh", "-c", "xwd -root -silent | xwdtopnm 2>/dev/null"});
}

bool XSession::screenshot(const fs::path& png) const {
  auto bytes = run({"sh", "-c", "xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng 2>/dev/null"});
  if (!bytes || bytes->empty()) return false;
  std::ofstream(png, std::ios::binary) << *bytes;
  return true;
}

std::size_t distinct_colours(const std::string& ppm) {
  // "P6\n<width> <height>\n<max>\n" then three bytes per pixel.
  std::size_t at = 0;
  int fields = 0;
  while (at < ppm.size() && fields < 4) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    ++fields;
  }
  ++at;
  std::set<std::uint32_t> colours;
  for (; at + 2 < ppm.size(); at += 3) {
    colours.insert(static_cast<std::uint32_t>(static_cast<unsigned char>(ppm[at])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(ppm[at + 1])) << 8 |
                   static_cast<unsigned char>(ppm[at + 2]));
  }
  return colours.size();
}

}  // namespace plappino::test
