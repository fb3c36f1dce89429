#pragma once
// Whether the desktop has a place that shows the tray icon: a panel that
// hosts status notifier items, or an X11 system tray, where the icon falls
// back to the older protocol. Openbox alone, or GNOME without its extension,
// has neither, and the icon is then nowhere to be seen.
#include <functional>

namespace plappino::desktop {

// Main thread: asks the session bus and the display without waiting on
// either; `answer` runs once, on the main thread.
void look_for_tray_area(std::function<void(bool found)> answer);

}  // namespace plappino::desktop
