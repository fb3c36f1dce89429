#pragma once
// SIGTERM and SIGINT (a session ending, Strg+C) end the program as the
// tray's Quit does: the shell is asked to exit with code 0, so the loop's
// exit steps run (a lowered volume comes back). Further such signals
// change nothing: the exit that runs ends with 0.
#include "shell/shell.h"

namespace plappino::shell {

// Installs the handlers for `shell`; called once per process (the desktop's
// loop has handlers of its own).
void quit_on_exit_signals(Shell& shell);

}  // namespace plappino::shell
