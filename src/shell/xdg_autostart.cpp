#include "shell/xdg_autostart.h"

#include <cstdlib>

#include "base/whole_file.h"
#include "store/record_store.h"

namespace plappino::shell {

namespace fs = std::filesystem;

namespace {
// What a desktop's autostart settings list; the file keeps the command's
// lower-case name.
constexpr std::string_view kListedName = "Plappino";
}  // namespace

std::string exec_argument(const fs::path& program) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  }
  quoted += '"';
  return quoted;
}

XdgAutostart::XdgAutostart(fs::path file, fs::path program) : file_(std::move(file)), program_(std::move(program)) {}

fs::path XdgAutostart::default_file(const std::string& name) {
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  }
  return config / "autostart" / (name + ".desktop");
}

Result<bool> XdgAutostart::is_enabled() const {
  std::error_code ec;
  const bool there = fs::exists(file_, ec);
  if (ec) return fail("Der Autostart-Eintrag lässt sich nicht lesen.");
  return there;
}

std::string XdgAutostart::entry() const {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(kListedName) + "\nExec=" + exec_argument(program_) +
         "\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n";
}

Result<void> XdgAutostart::enable() const {
  // A line break in the path would end the Exec line and add keys of its own.
  if (program_.string().find_first_of("\r\n") != std::string::npos)
    return fail("Der Autostart-Eintrag kann diesen Pfad nicht nennen.");
  // An entry left by a program at another place is written anew: switching
  // on means this program starts at login.
  if (read_whole_file(file_) == entry()) return {};
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (ec) return fail("Der Autostart-Ordner lässt sich nicht anlegen.");
  if (!store::write_atomic(file_, entry(), false)) return fail("Der Autostart-Eintrag lässt sich nicht schreiben.");
  return {};
}

Result<void> XdgAutostart::disable() const {
  std::error_code ec;
  fs::remove(file_, ec);
  if (ec) return fail("Der Autostart-Eintrag lässt sich nicht entfernen.");
  return {};
}

}  // namespace plappino::shell
