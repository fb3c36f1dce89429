#pragma once
// What pasting needs of the application: the main thread for key codes.
#include "app/app_handle.h"
#include "recordings/paste.h"

namespace plappino::app {

recordings::PasteEnv paste_env(const AppHandle& app);

}  // namespace plappino::app
