#pragma once
// What every command, task and thread of the application reaches: the shell,
// the managed `Core` and the task runtime. All three live until the process
// ends, so a handle is copied freely into jobs, tasks and threads.
#include "app/core.h"
#include "base/runtime.h"
#include "shell/shell.h"

namespace plappino::app {

struct AppHandle {
  shell::Shell* shell = nullptr;
  Core* core = nullptr;
  // Runs the application's tasks and timers; null: the process runtime.
  // Tests give a ManualRuntime on a fake clock.
  Runtime* runtime = nullptr;

  Runtime& tasks() const { return runtime ? *runtime : plappino::runtime(); }
};

}  // namespace plappino::app
