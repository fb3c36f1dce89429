#include "platform/desktop_services.h"

#include <atomic>

namespace plappino::platform {

namespace {
std::atomic<const DesktopServices*> g_services{nullptr};
}  // namespace

void install_desktop_services(DesktopServices services) {
  // Kept for the whole run: the platform functions may be called until exit.
  g_services = new DesktopServices(std::move(services));
}

const DesktopServices* desktop_services() { return g_services.load(); }

}  // namespace plappino::platform
