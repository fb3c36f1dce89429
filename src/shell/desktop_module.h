#pragma once
// The desktop backend (GTK windows showing the pages in WebKitGTK, the tray,
// global shortcuts on X11) is a module of its own beside the executable. The
// program opens it only when it runs on a desktop, so the command-line modes
// and a run without windows never load the toolkit and the web view.
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/bridge_content.h"
#include "shell/shell.h"

namespace plappino::shell {

inline constexpr std::string_view kDesktopModule = "plappino-desktop.so";
inline constexpr char kDesktopEntry[] = "plappino_open_desktop";

// The module's entry, on the thread that becomes the main thread: opens the
// display and gives the desktop shell (leaked, it lives until exit), with the
// platform's desktop services installed; null when no display answers.
// The shell keeps its own copy of `content`; `app_name` names the autostart
// entry.
using OpenDesktop = Shell* (*)(const WebContent* content, const char* app_name);

// Null without a display named in the environment (the module then stays
// unloaded) or when the named one does not answer; a failure when the
// module cannot be loaded.
Result<Shell*> open_desktop(const WebContent& content, std::string_view app_name);

// Why `open_desktop` gave no shell, from the environment it read: which
// display it was named and did not answer, or that none was named. The
// module takes X11's display when DISPLAY names one, else Wayland's.
std::string why_no_desktop();

}  // namespace plappino::shell
