/*
 * Decides from the environment whether to load the desktop module, and explains afterwards why
 * there was no shell. Both functions read the variables afresh, so the explanation fits if the
 * environment has not changed in between.
 */
#include "shell/desktop_module.h"

#include <cstdlib>
#include <string>

#include "platform/run_time_module.h"

namespace plappino::shell {
namespace {

// Unset and set-but-empty variables read alike, as getenv's null becomes an empty string.
std::string named(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? value : "";
}

bool names_a_display() { return !named("DISPLAY").empty() || !named("WAYLAND_DISPLAY").empty(); }

}  // namespace

Result<Shell*> open_desktop(const WebContent& content, std::string_view app_name) {
  if (!names_a_display()) return nullptr;
  auto entry = platform::open_module_entry(platform::module_folder() / kDesktopModule, kDesktopEntry);
  if (!entry) return fail("Das Fenstermodul fehlt oder passt nicht: " + entry.error());
  const auto open = reinterpret_cast<OpenDesktop>(*entry);
  // The temporary string supplies the terminating zero and lives just until the call returns.
  return open(&content, std::string(app_name).c_str());
}

std::string why_no_desktop() {
  if (const std::string x11 = named("DISPLAY"); !x11.empty())
    return "Die X11-Anzeige „" + x11 + "“ aus DISPLAY antwortet nicht.";
  if (const std::string wayland = named("WAYLAND_DISPLAY"); !wayland.empty())
    return "Die Wayland-Anzeige „" + wayland + "“ aus WAYLAND_DISPLAY antwortet nicht.";
  return "Weder DISPLAY noch WAYLAND_DISPLAY nennt eine Anzeige.";
}

}  // namespace plappino::shell
