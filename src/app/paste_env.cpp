#include "app/paste_env.h"

#include "app/notices.h"

namespace plappino::app {

recordings::PasteEnv paste_env(const AppHandle& app) {
  recordings::PasteEnv env = paste_env(*app.shell);
  // What the clipboard held comes back after the paste: a loss is told
  // where the bar is free, never over a dictation or an offer.
  env.previous_came = [app](std::string_view lost) {
    if (lost.empty()) return;
    {
      auto state = app.core->state.lock();
      if (state->phase != DictationPhase::idle || state->original) return;
    }
    show_notice(app, "info", lost, 0);
  };
  return env;
}

recordings::PasteEnv paste_env(shell::Shell& shell) {
  recordings::PasteEnv env;
  env.run_on_main_wait = [&shell](std::function<void()> task, std::chrono::milliseconds limit) {
    return shell.run_on_main_wait(std::move(task), limit);
  };
  env.is_main_thread = [&shell] { return shell.is_main_thread(); };
  return env;
}

}  // namespace plappino::app
