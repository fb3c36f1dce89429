#include "app/paste_env.h"

namespace plappino::app {

recordings::PasteEnv paste_env(const AppHandle& app) { return paste_env(*app.shell); }

recordings::PasteEnv paste_env(shell::Shell& shell) {
  recordings::PasteEnv env;
  env.run_on_main_wait = [&shell](std::function<void()> task, std::chrono::milliseconds limit) {
    return shell.run_on_main_wait(std::move(task), limit);
  };
  env.is_main_thread = [&shell] { return shell.is_main_thread(); };
  return env;
}

}  // namespace plappino::app
