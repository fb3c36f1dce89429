#include "app/stored_settings.h"

#include "app/shortcut.h"
#include "app/slots.h"
#include "audio/input_devices.h"
#include "store/paths.h"

namespace plappino::app {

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
  return {.taken_back = true};
}

std::string settings_problem_text(const AppHandle& app, const std::string& unreadable) {
  const bool stand_in = app.core->state.lock()->settings_stand_in;
  return unreadable + (stand_in ? " Bis sie wieder lesbar sind, gelten die Standardwerte, und Plappino speichert "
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
