#pragma once
// The person's settings, kept whole in settings.json in the data folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/snippet.h"

namespace plappino::store {

struct Settings {
  std::string hotkey = "Alt+Space";
  std::string language = "de";
  bool smooth = true;
  std::string tone = "auto";
  std::string fixups = {};
  std::vector<std::string> ignored_words = {};
  bool history = true;
  bool sounds = true;
  bool duck_music = true;
  std::string mic = {};
  std::uint32_t archive_days = 30;
  bool swiss = true;
  bool detect_meetings = true;
  std::vector<std::string> domains = {};
  std::string meeting_template = {};
  std::vector<Snippet> snippets = {};

  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// The settings the program acts on, and whether they are the person's.
// While settings.json cannot be read the defaults stand in for it; a
// stand-in decides nothing for the person that cannot be undone and switches
// on nothing the person may have switched off.
struct SettingsInForce {
  Settings settings;
  bool stand_in = false;
};

std::filesystem::path settings_path(const std::filesystem::path& data_folder);

// The stored settings; a missing file, or one that cannot be read as a whole
// record, gives the defaults for every key. Never fails, never writes.
Settings load_settings(const std::filesystem::path& data_folder);

// The same, or the person's words for why the file that is there cannot be
// opened or read ("Deine Einstellungen lassen sich nicht lesen (keine
// Berechtigung).").
std::expected<Settings, std::string> read_settings_or_why(const std::filesystem::path& data_folder);

// Writes all sixteen keys (mode 0666), through a link to where it points. A
// file that is there but cannot be read (a link to a missing file among
// them) is never replaced: the failure is its text of `read_settings_or_why`.
// One that was read but is no settings record is first kept aside as
// settings.json.broken (or a numbered copy beside an earlier one).
Result<void> write_settings(const std::filesystem::path& data_folder, const Settings& settings);

// The same reading rules on a JSON value (the argument of the command that
// saves the settings); the failure names what was wrong.
Result<Settings> settings_from_json(const Json& json);
Json settings_to_json(const Settings& settings);

}  // namespace plappino::store
