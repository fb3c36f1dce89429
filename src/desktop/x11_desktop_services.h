#pragma once
// The platform's desktop services on X11 with GTK: the clipboard through
// GTK on the main thread (every form it holds kept and put back), key
// presses through the XTest extension, the front application and its
// window title from the window manager's properties.
#include "desktop/main_thread.h"
#include "platform/desktop_services.h"

namespace plappino::desktop {

// Null-free services; `main` must outlive the program's use of them.
platform::DesktopServices x11_desktop_services(MainThread& main);

// The key code of the system's keyboard events for a key, as a W3C `code`
// (the keys of a standard keyboard; none for others).
std::optional<std::string_view> code_of_system_key(std::uint16_t key_code);

}  // namespace plappino::desktop
