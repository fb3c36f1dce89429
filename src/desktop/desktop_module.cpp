// The entry of the desktop module, the one symbol the program looks up in it.
#include <type_traits>

#include "desktop/gtk_shell.h"
#include "desktop/x11_desktop_services.h"
#include "platform/desktop_services.h"
#include "shell/desktop_module.h"

extern "C" plappino::shell::Shell* plappino_open_desktop(const plappino::shell::WebContent* content,
                                                          const char* app_name) {
  using namespace plappino;
  if (!desktop::open_display()) return nullptr;
  auto* shell = new desktop::GtkShell(*content, app_name);
  platform::install_desktop_services(desktop::x11_desktop_services(*shell));
  return shell;
}

static_assert(std::is_same_v<decltype(&plappino_open_desktop), plappino::shell::OpenDesktop>);
