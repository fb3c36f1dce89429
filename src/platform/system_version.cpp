/*
 * Finds the operating system's version and name, giving the version as property-list text. A
 * simulated text takes precedence while active; otherwise VERSION_ID from os-release is used, then
 * the kernel release. The simulation is process-wide and guarded by a mutex, and it does not
 * affect system_name.
 */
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

// KEY="value" or KEY=value in os-release, e.g. VERSION_ID="12".
std::optional<std::string> os_release_value(std::string_view key) {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view v(line);
    // The '=' must follow the key directly, so a longer key with the same beginning is passed
    // over.
    if (!v.starts_with(key) || !v.substr(key.size()).starts_with('=')) continue;
    v.remove_prefix(key.size() + 1);
    // The size check keeps a lone quote from counting as both ends; "12" in quotes becomes 12.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    // An empty value does not end the search; a later line with the same key may still supply one.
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
    // Active without a text means a simulated missing file, so there is no fallback to the real
    // system.
    if (s.active) return s.text;
  }
  auto version = os_release_value("VERSION_ID");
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

std::string system_name() {
  std::string name = os_release_value("NAME").value_or("Linux");
  // Only what a report line can carry; the file is anyone's to write.
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  // The name may have become empty through the filter, hence the second fallback; longer names are
  // cut to 64 bytes.
  return name.empty() ? "Linux" : name.substr(0, 64);
}

}  // namespace plappino::platform
