/*
 * Turns settings.json into a Settings value and back. Reading goes through SettingsReader, which
 * lays the known keys over a Settings that starts with its defaults and ignores the rest once one
 * has failed; settings_from_json then returns that failure and no half-read value.
 * read_settings_or_why falls back to the defaults unless the file itself cannot be read.
 * write_settings reads the file again first, so that a damaged record can be kept aside and an
 * unreadable one left in place.
 */
#include "store/settings.h"

#include <nlohmann/json.hpp>

#include "store/record_store.h"

namespace plappino::store {
namespace {

constexpr std::string_view kUnreadableLead = "Deine Einstellungen lassen sich nicht lesen";

// The integer test must come before the general number test, which is true for integers as well: 7
// is "integer", 7.5 is "floating point". What is left at the end can only be an object.
const char* kind_of(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  if (value.is_number_integer()) return "integer";
  if (value.is_number()) return "floating point";
  if (value.is_string()) return "string";
  if (value.is_array()) return "sequence";
  return "map";
}

// Reads the known keys of a settings object over the defaults; keeps the
// first failure, described the way a JSON reader would.
class SettingsReader {
 public:
  // Only a reference is kept, so the object must outlive the reader.
  explicit SettingsReader(const Json& object) : object_(object) {}

  const std::optional<std::string>& error() const { return error_; }

  void text(const char* key, std::string& out) {
    if (auto v = present(key)) {
      if (v->is_string()) out = v->get<std::string>();
      else wrong_type(key, *v, "a string");
    }
  }

  void flag(const char* key, bool& out) {
    if (auto v = present(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else wrong_type(key, *v, "a boolean");
    }
  }

  void whole_number(const char* key, std::uint32_t& out) {
    if (auto v = present(key)) {
      // Tells two failures apart: -1 is an integer outside the range and is quoted as an invalid
      // value, while 7.5 is an invalid type.
      auto number = as_u32(*v);
      if (number) out = *number;
      else if (number.error() == FieldError::out_of_range)
        fail_with("invalid value: " + std::string(kind_of(*v)) + " `" + write_compact(*v) + "`, expected u32", key);
      else wrong_type(key, *v, "u32");
    }
  }

  void texts(const char* key, std::vector<std::string>& out) {
    if (auto v = present(key)) {
      auto list = get_string_list(object_, key);
      if (list) out = std::move(*list);
      else wrong_type(key, *v, "a sequence of strings");
    }
  }

  void snippets(const char* key, std::vector<Snippet>& out) {
    auto v = present(key);
    if (!v) return;
    if (!v->is_array()) return wrong_type(key, *v, "a sequence");
    // Collected apart and moved out at the end, so a bad element leaves the caller's list as it
    // was.
    std::vector<Snippet> read;
    for (const auto& element : *v) {
      if (!element.is_object()) return wrong_type(key, element, "struct Snippet");
      // Fields are checked in this order, so an element lacking both is reported for its cue.
      for (const char* field : {"cue", "text"}) {
        auto value = element.find(field);
        if (value == element.end()) return fail_with("missing field `" + std::string(field) + "`", key);
        if (!value->is_string()) return wrong_type(key, *value, "a string");
      }
      // The result is used without a check; the tests above have made sure that both fields are
      // there and are strings.
      read.push_back(*snippet_from_json(element));
    }
    out = std::move(read);
  }

 private:
  // Gives null both for a missing key, which keeps its default, and after any earlier failure,
  // which turns all later reads into no-ops.
  const Json* present(const char* key) {
    if (error_) return nullptr;
    auto it = object_.find(key);  // null is present, and no value of any key
    return it == object_.end() ? nullptr : &*it;
  }

  void wrong_type(const char* key, const Json& value, const char* expected) {
    fail_with("invalid type: " + std::string(kind_of(value)) + ", expected " + expected, key);
  }

  void fail_with(std::string text, const char* key) {
    if (!error_) error_ = text + " at key `" + key + "`";
  }

  const Json& object_;
  std::optional<std::string> error_;
};

}  // namespace

Settings default_settings() { return Settings{}; }

std::filesystem::path settings_path(const std::filesystem::path& data_folder) {
  return data_folder / "settings.json";
}

Result<Settings> settings_from_json(const Json& json) {
  if (!json.is_object()) return fail("invalid type: " + std::string(kind_of(json)) + ", expected struct Settings");
  Settings s;
  // The order of the reads decides which failure is named when several keys are wrong.
  SettingsReader read(json);
  read.text("hotkey", s.hotkey);
  read.text("language", s.language);
  read.flag("smooth", s.smooth);
  read.text("tone", s.tone);
  read.text("fixups", s.fixups);
  read.texts("ignoredWords", s.ignored_words);
  read.flag("history", s.history);
  read.flag("sounds", s.sounds);
  read.flag("duckMusic", s.duck_music);
  read.text("mic", s.mic);
  read.whole_number("archiveDays", s.archive_days);
  read.flag("swiss", s.swiss);
  read.flag("detectMeetings", s.detect_meetings);
  read.texts("domains", s.domains);
  read.text("meetingTemplate", s.meeting_template);
  read.snippets("snippets", s.snippets);
  // By now s may hold some of the person's values beside defaults, so it is dropped as a whole.
  if (read.error()) return fail(*read.error());
  return s;
}

// The key names must match those in settings_from_json: a key spelled differently here would be
// skipped as unknown on reading, and its setting would fall back to the default.
Json settings_to_json(const Settings& s) {
  Json json = Json::object();
  json["hotkey"] = s.hotkey;
  json["language"] = s.language;
  json["smooth"] = s.smooth;
  json["tone"] = s.tone;
  json["fixups"] = s.fixups;
  json["ignoredWords"] = s.ignored_words;
  json["history"] = s.history;
  json["sounds"] = s.sounds;
  json["duckMusic"] = s.duck_music;
  json["mic"] = s.mic;
  json["archiveDays"] = s.archive_days;
  json["swiss"] = s.swiss;
  json["detectMeetings"] = s.detect_meetings;
  json["domains"] = s.domains;
  json["meetingTemplate"] = s.meeting_template;
  json["snippets"] = snippets_to_json(s.snippets);
  return json;
}

Settings load_settings(const std::filesystem::path& data_folder) {
  return read_settings_or_why(data_folder).value_or(default_settings());
}

std::expected<Settings, std::string> read_settings_or_why(const std::filesystem::path& data_folder) {
  const auto path = settings_path(data_folder);
  auto json = read_json_file(path);
  if (!json && json.error() == ReadFailure::unreadable)
    return std::unexpected(unreadable_record_text(kUnreadableLead, path));
  if (!json) return default_settings();
  // A single bad key costs all the others: with "sounds": "ja" a valid "fixups" is lost from the
  // result too.
  return settings_from_json(*json).value_or(default_settings());
}

Result<void> write_settings(const std::filesystem::path& data_folder, const Settings& settings) {
  const auto path = settings_path(data_folder);
  // A file can be valid JSON and still be no settings record, so the full reading rules decide
  // whether it has to be kept aside.
  const auto is_settings = [](const Json& json) { return settings_from_json(json).has_value(); };
  (void)PLAPPINO_TRY(make_way_for_record(path, read_json_file(path), is_settings, kUnreadableLead));
  // Comes after making way, whose failure ends the function before anything is written.
  return write_atomic(record_write_path(path), write_pretty(settings_to_json(settings)), false);
}

}  // namespace plappino::store
