#pragma once
// What every command, task and thread of the application reaches: the shell
// and the managed `Core`. Both live until the process ends, so a handle is
// copied freely into jobs, tasks and threads.
#include "app/core.h"
#include "shell/shell.h"

namespace plappino::app {

struct AppHandle {
  shell::Shell* shell = nullptr;
  Core* core = nullptr;
};

}  // namespace plappino::app
