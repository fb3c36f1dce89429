#include "shell/desktop_module.h"

#include <cstdlib>
#include <string>

#include "platform/run_time_module.h"

namespace plappino::shell {
namespace {

bool names_a_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

Result<Shell*> open_desktop(const WebContent& content, std::string_view app_name) {
  if (!names_a_display()) return nullptr;
  auto entry = platform::open_module_entry(platform::module_folder() / kDesktopModule, kDesktopEntry);
  if (!entry) return fail("Das Fenstermodul fehlt oder passt nicht: " + entry.error());
  const auto open = reinterpret_cast<OpenDesktop>(*entry);
  return open(&content, std::string(app_name).c_str());
}

}  // namespace plappino::shell
