#pragma once
// Settings whose file cannot be read: the program runs on the defaults (or on
// what it read before), never writes over the file and says why, until the
// file reads again; settings that stood in for it then give way to the
// stored ones, whoever looks first: a page or the background worker.
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "store/settings.h"

namespace plappino::app {

inline constexpr std::string_view kSettingsBackText =
    "Deine Einstellungen lassen sich wieder lesen und gelten jetzt wieder.";

struct SettingsFileCheck {
  // Why settings.json cannot be read now, in the person's words; none when
  // it can.
  std::optional<std::string> unreadable = {};
  // The defaults stood in for the stored settings, which are in force now.
  bool taken_back = false;
};

// Reads settings.json. Once it reads again after the defaults stood in for
// it, its settings are put in force, with their shortcut and microphone,
// and the bar says so. Runs on the main thread, as the shortcut's
// registration does.
SettingsFileCheck check_settings_file(const AppHandle& app);

// The worker's look at the file while the defaults stand in: once it reads,
// `check_settings_file` on the main thread, waited for a few seconds at most
// (a later look tries again).
void take_back_settings(const AppHandle& app);

// At start, while the defaults stand in: the bar and standard error say why,
// so a person who never opens the main window learns it too.
void tell_settings_stand_in(const AppHandle& app);

// What the main window says while the file cannot be read: why, and what
// that means for the settings shown.
std::string settings_problem_text(const AppHandle& app, const std::string& unreadable);

// Makes `settings` the record in force and hands its microphone on.
void put_settings_in_force(const AppHandle& app, store::Settings settings);

}  // namespace plappino::app
