#pragma once
// The application's start-up: the steps before the shell in their fixed
// order, the handlers start-up gives the shell, and the run of the loop
// with set-up.
#include <filesystem>
#include <string>

#include "app/app_context.h"
#include "app/app_handle.h"
#include "base/result.h"
#include "store/record_store.h"
#include "store/settings.h"

namespace plappino::app {

// A first run is one without settings.json. Any other failure to look at
// the file is no first run, so nothing the person has is overwritten; a
// link to a missing file is there too (what it points to may come back).
bool is_first_run(const std::filesystem::path& data_dir);

struct Prepared {
  std::filesystem::path data_dir;
  store::StoreDescriptor install_store;
  bool first_run = false;
  store::Settings settings;
  // settings.json is there but cannot be read: the settings are the defaults.
  bool settings_stand_in = false;
};

// The data folder (moved from its old place once, created when missing), the system version and the crash
// hook: what a launch does before it looks for a running instance. Nothing
// of the running instance's state changes.
std::filesystem::path begin_start_up();

// Once this launch is the running instance: installation store, the
// first-run test, the settings, a lowered volume put back, the preferred
// microphone; on a first run the default settings and seen-version.txt are
// written and the Accessibility permission is asked for.
Prepared prepare_application(const std::filesystem::path& data_dir = begin_start_up());

// Closing the main window only hides it.
void on_main_window_close(shell::Shell& shell, const std::string& label, shell::WindowEvent& event);
// The loop's run events: the volume back at the end, an exit without a code
// refused, reopening shows the main window.
void on_run_event(const AppHandle& app, shell::RunEvent& event);

// Gives the shell its handlers (second launch aside: that is the single
// instance's), runs set-up and the loop until an exit goes through.
Result<int> run_application(const AppHandle& app, bool first_run);

// The application context, built on a thread with an 8 MiB stack. A panic
// there ends the process with exit code 101.
AppContext build_context_on_own_thread();

}  // namespace plappino::app
