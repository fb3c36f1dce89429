#pragma once
// The application's set-up, run once on the main thread when the event loop
// starts: the application menu, both windows, launch at login, the tray,
// the dictation shortcut, recovery of what an earlier run left, and the
// threads and tasks that run for the whole life of the process.
#include <filesystem>

#include "app/app_handle.h"
#include "base/result.h"

namespace plappino::app {

inline constexpr const char* kReopenWindowMarker = "reopen-window";
inline constexpr const char* kAutostartDefaultMarker = "autostart-default";

// A failure to make a menu, a window or the tray ends start-up with it;
// every other failure is ignored.
Result<void> setup(const AppHandle& app, bool first_run);

// While launch at login is on and the shell keeps a launch agent, the
// agent's file is made to hold the program's own property list for the
// running executable.
void repair_launch_agent(shell::Shell& shell);
// Switches launch at login on once, at the first start of an installed
// program (`installed`) that finds no `autostart-default` marker; the
// marker holds "1" once it is on. A trial run from the build folder leaves
// both alone, so the entry never names a build tree.
void enable_launch_at_login_once(shell::Shell& shell, const std::filesystem::path& data_dir, bool installed);

}  // namespace plappino::app
