#include "platform/system_version.h"

#include <sys/utsname.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

namespace plappino::platform {

namespace {

struct Simulation {
  std::mutex m;
  bool active = false;
  std::optional<std::string> text;
};
Simulation& simulation() {
  static Simulation& s = *new Simulation;
  return s;
}

// VERSION_ID="12" or VERSION_ID=12 in os-release.
std::optional<std::string> os_release_version() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view v(line);
    if (!v.starts_with("VERSION_ID=")) continue;
    v.remove_prefix(11);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    if (!v.empty()) return std::string(v);
  }
  return std::nullopt;
}

std::optional<std::string> kernel_release() {
  utsname u{};
  if (uname(&u) != 0 || u.release[0] == '\0') return std::nullopt;
  return std::string(u.release);
}

std::string as_property_list(const std::string& version) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      << "\t<key>ProductVersion</key>\n\t<string>" << version << "</string>\n</dict>\n</plist>\n";
  return out.str();
}

}  // namespace

std::optional<std::string> read_system_version_file() {
  {
    auto& s = simulation();
    std::lock_guard lock(s.m);
    if (s.active) return s.text;
  }
  auto version = os_release_version();
  if (!version) version = kernel_release();
  if (!version) return std::nullopt;
  return as_property_list(*version);
}

void simulate_system_version_file(std::optional<std::string> text) {
  auto& s = simulation();
  std::lock_guard lock(s.m);
  s.active = true;
  s.text = std::move(text);
}

void reset_system_version_file() {
  auto& s = simulation();
  std::lock_guard lock(s.m);
  s.active = false;
  s.text.reset();
}

}  // namespace plappino::platform
