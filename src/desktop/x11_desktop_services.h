#pragma once
// The platform's desktop services on X11 with GTK: the clipboard written
// through GTK on the main thread and read to be kept on a connection of
// its own (`x11_clipboard_reader.h`), key presses through the XTest
// extension around the keys the person holds (`x11_key_strokes.h`), the
// front application and its window title from the window manager's
// properties.
#include "desktop/main_thread.h"
#include "platform/desktop_services.h"

namespace plappino::desktop {

// Null-free services; `main` must outlive the program's use of them.
platform::DesktopServices x11_desktop_services(MainThread& main);

// As the program's desktop loop ends, on the main thread: what the program
// still offers on the clipboard and the selection (PRIMARY) goes on being
// offered by a keeper process (`platform/selection_keeper.h`), unless a
// clipboard manager took it over. On X11 it would go with the program.
void hand_over_selections();

// The key code of the system's keyboard events for a key, as a W3C `code`
// (the keys of a standard keyboard; none for others).
std::optional<std::string_view> code_of_system_key(std::uint16_t key_code);

}  // namespace plappino::desktop
