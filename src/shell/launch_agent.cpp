/*
 * Turns launch at login on and off by writing or deleting one property list file. No on/off state
 * is kept in memory: each call asks the disk again, so a file deleted by hand counts as off at
 * once. File system errors come back as a failed result with one common message, not as
 * exceptions.
 */
#include "shell/launch_agent.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace plappino::shell {
namespace {

// Goes through the source text once, so the ampersands it adds are not escaped again: "a&b"
// becomes "a&amp;b". Quotes stay as they are, which is enough for element text but not for
// attributes.
std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

constexpr const char* kChangeFailed = "Autostart ließ sich nicht ändern.";

}  // namespace

LaunchAgent::LaunchAgent(std::filesystem::path file, std::string name, std::filesystem::path program)
    : file_(std::move(file)), name_(std::move(name)), program_(std::move(program)) {}

std::filesystem::path LaunchAgent::default_file(const std::string& name) {
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home ? std::filesystem::path(home) : std::filesystem::path();
  return base / "Library" / "LaunchAgents" / (name + ".plist");
}

Result<bool> LaunchAgent::is_enabled() const {
  std::error_code ec;
  const bool present = std::filesystem::exists(file_, ec);
  // A missing file sets no error and counts as off; only a failed look-up ends here.
  if (ec) return fail(kChangeFailed);
  return present;
}

Result<void> LaunchAgent::enable() const {
  std::error_code ec;
  // An existing entry stays untouched even if it names another program; call `disable` first to
  // have it written anew.
  if (std::filesystem::exists(file_, ec)) return {};
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return fail(kChangeFailed);
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<plist version=\"1.0\">\n<dict>\n"
      << "  <key>Label</key>\n  <string>" << xml_escape(name_) << "</string>\n"
      << "  <key>ProgramArguments</key>\n  <array><string>" << xml_escape(program_.string())
      << "</string></array>\n"
      << "  <key>RunAtLoad</key>\n  <true/>\n"
      << "</dict>\n</plist>\n";
  // Closing flushes the buffer, so the check below also catches late write errors, as well as a
  // file that could not be opened.
  out.close();
  if (!out) return fail(kChangeFailed);
  return {};
}

Result<void> LaunchAgent::disable() const {
  std::error_code ec;
  std::filesystem::remove(file_, ec);
  if (ec) return fail(kChangeFailed);
  return {};
}

}  // namespace plappino::shell
