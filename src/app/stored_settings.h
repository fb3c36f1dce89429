#pragma once
// Settings whose file cannot be read: the program runs on the defaults (or on
// what it read before), never writes over the file and says why, until the
// file reads again; settings that stood in for it then give way to the
// stored ones.
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "store/settings.h"

namespace plappino::app {

struct SettingsFileCheck {
  // Why settings.json cannot be read now, in the person's words; none when
  // it can.
  std::optional<std::string> unreadable = {};
  // The defaults stood in for the stored settings, which are in force now.
  bool taken_back = false;
};

// Reads settings.json. Once it reads again after the defaults stood in for
// it, its settings are put in force, with their shortcut and microphone.
// Runs on the main thread, as the shortcut's registration does.
SettingsFileCheck check_settings_file(const AppHandle& app);

// What the main window says while the file cannot be read: why, and what
// that means for the settings shown.
std::string settings_problem_text(const AppHandle& app, const std::string& unreadable);

// Makes `settings` the record in force and hands its microphone on.
void put_settings_in_force(const AppHandle& app, store::Settings settings);

}  // namespace plappino::app
