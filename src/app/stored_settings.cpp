#include "app/stored_settings.h"

#include <chrono>
#include <cstdio>

#include "app/notices.h"
#include "app/shortcut.h"
#include "app/slots.h"
#include "audio/input_devices.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

constexpr std::chrono::seconds kMainThreadWait{5};

bool stand_in(const AppHandle& app) { return app.core->state.lock()->settings_stand_in; }

// Said once, by whoever put the settings back in force; not over a running
// dictation's bar.
void tell_settings_back(const AppHandle& app) {
  if (app.core->state.lock()->phase == DictationPhase::idle) show_notice(app, "info", kSettingsBackText, 0);
  std::fprintf(stderr, "Plappino: %.*s\n", static_cast<int>(kSettingsBackText.size()), kSettingsBackText.data());
  (void)app.shell->emit_to(shell::kMainWindow, "changed");
}

}  // namespace

SettingsFileCheck check_settings_file(const AppHandle& app) {
  auto stored = store::read_settings_or_why(store::data_dir());
  if (!stored) return {.unreadable = std::move(stored.error())};
  std::string hotkey_in_force;
  {
    auto state = app.core->state.lock();
    if (!state->settings_stand_in) return {};
    hotkey_in_force = state->settings.hotkey;
  }
  if (stored->hotkey != hotkey_in_force) {
    // As at start: a stored shortcut the desktop refuses is named on the page.
    if (auto registered = register_hotkey(app, stored->hotkey); !registered) hotkey_problem().set(registered.error());
  }
  put_settings_in_force(app, std::move(*stored));
  tell_settings_back(app);
  return {.taken_back = true};
}

void take_back_settings(const AppHandle& app) {
  // Read here first: the main thread is asked only once there is news.
  if (!stand_in(app) || !store::read_settings_or_why(store::data_dir())) return;
  const auto check = [app] { (void)check_settings_file(app); };
  if (app.shell->is_main_thread())
    check();
  else
    (void)app.shell->run_on_main_wait(check, kMainThreadWait);
}

void tell_settings_stand_in(const AppHandle& app) {
  if (!stand_in(app)) return;
  const auto stored = store::read_settings_or_why(store::data_dir());
  // Readable by now: the worker's first look puts them in force.
  if (stored) return;
  const std::string text = settings_problem_text(app, stored.error());
  show_notice(app, "error", text, 0);
  std::fprintf(stderr, "Plappino: %s\n", text.c_str());
}

std::string settings_problem_text(const AppHandle& app, const std::string& unreadable) {
  return unreadable + (stand_in(app) ? " Bis sie wieder lesbar sind, gelten die Standardwerte, und Plappino speichert "
                                       "keine Änderungen."
                                     : " Bis sie wieder lesbar sind, speichert Plappino keine Änderungen.");
}

void put_settings_in_force(const AppHandle& app, store::Settings settings) {
  audio::set_preferred_mic(settings.mic);
  auto state = app.core->state.lock();
  state->settings = std::move(settings);
  state->settings_stand_in = false;
}

}  // namespace plappino::app
