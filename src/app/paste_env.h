#pragma once
// What pasting needs of the application (or of a shell of its own): the
// main thread for key codes, and in the application the bar, which tells
// what the clipboard held could not all come back after the paste.
#include "app/app_handle.h"
#include "recordings/paste.h"

namespace plappino::app {

recordings::PasteEnv paste_env(const AppHandle& app);
recordings::PasteEnv paste_env(shell::Shell& shell);

}  // namespace plappino::app
