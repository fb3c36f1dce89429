/*
 * Pins down how settings are read and written, with real files in a fresh TestFolder for each
 * scenario. The reading tests show that a record counts as a whole or not at all. The writing
 * tests compare the exact file text, then follow what happens to a file that is already there: a
 * damaged one is kept aside, a link is followed, and one that cannot be read stays untouched. The
 * last test checks the failure texts on plain JSON values without any file.
 */
#include "store/settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

TEST(LoadSettings, AnythingButAWholeValidRecordGivesTheDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
  };
  // The cases with a faulty key put a valid, non-default value beside it, such as the hotkey
  // "Ctrl+D" or 7 archive days. The result equals the defaults only if that good value is dropped
  // as well, so reading key by key and keeping what fits would fail here.
  const Case cases[] = {
      {"missing file", std::nullopt},
      {"empty file", ""},
      {"empty object", "{}"},
      {"not an object", "[]"},
      {"hotkey null", R"({"archiveDays":7,"hotkey":null})"},
      {"text as number", R"({"hotkey":"Ctrl+D","language":5})"},
      {"switch as string", R"({"hotkey":"Ctrl+D","sounds":"true"})"},
      {"switch as number", R"({"hotkey":"Ctrl+D","history":1})"},
      {"archiveDays negative", R"({"hotkey":"Ctrl+D","archiveDays":-1})"},
      {"archiveDays with fraction", R"({"hotkey":"Ctrl+D","archiveDays":7.5})"},
      {"archiveDays with exponent", R"({"hotkey":"Ctrl+D","archiveDays":7e0})"},
      {"archiveDays too large", R"({"hotkey":"Ctrl+D","archiveDays":4294967296})"},
      {"archiveDays as string", R"({"hotkey":"Ctrl+D","archiveDays":"7"})"},
      {"list of numbers", R"({"hotkey":"Ctrl+D","domains":[1]})"},
      {"list as string", R"({"hotkey":"Ctrl+D","ignoredWords":"a"})"},
      {"snippet without text", R"({"hotkey":"Ctrl+D","snippets":[{"cue":"mfg"}]})"},
      {"snippet text null", R"({"hotkey":"Ctrl+D","snippets":[{"cue":"mfg","text":null}]})"},
      {"snippet not an object", R"({"hotkey":"Ctrl+D","snippets":["mfg"]})"},
      {"key given twice", R"({"hotkey":"Ctrl+D","sounds":true,"sounds":false})"},
      {"text after the object", R"({"hotkey":"Ctrl+D"} })"},
      {"invalid UTF-8", "{\"hotkey\":\"Ctrl+\xFF\"}"},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    if (c.text) write_file(folder / "settings.json", *c.text);
    EXPECT_EQ(load_settings(folder.path()), default_settings()) << c.name;
    // Without a file there is no text to compare; for the others the damaged content must survive
    // the read byte for byte.
    if (c.text) {
      EXPECT_EQ(read_file(folder / "settings.json"), *c.text) << c.name << ": reading never writes";
    }
  }
}

TEST(LoadSettings, KnownKeysReplaceTheirDefaultsAndUnknownOnesAreSkipped) {
  TestFolder folder;
  // Unknown names appear at both levels, "future" in the record and "extra" in the snippet, and
  // neither may fail the read.
  write_file(folder / "settings.json",
             " {\"archiveDays\": 7, \"future\": {\"x\": [1]}, \"snippets\": [{\"cue\": \"mfg\", \"text\": \"Mit "
             "freundlichen Grüßen\", \"extra\": 1}]}\n");
  // Starts from the defaults, so the comparison also proves that the keys missing from the file
  // keep theirs.
  Settings expected;
  expected.archive_days = 7;
  expected.snippets = {{"mfg", "Mit freundlichen Grüßen"}};
  EXPECT_EQ(load_settings(folder.path()), expected);

  // The largest value that fits 32 bits; one more, 4294967296, is a failing case in the table
  // above.
  write_file(folder / "settings.json", R"({"archiveDays": 4294967295})");
  EXPECT_EQ(load_settings(folder.path()).archive_days, 4294967295u);
}

TEST(WriteSettings, WritesAllSixteenKeysInOrderAndReadsBackTheSame) {
  TestFolder folder;
  ASSERT_TRUE(write_settings(folder.path(), default_settings()));
  // The exact text fixes the order of the keys, the indent of two spaces and the missing line end.
  // Empty strings and empty lists are written too, not left out.
  EXPECT_EQ(read_file(folder / "settings.json"),
            "{\n"
            "  \"hotkey\": \"Alt+Space\",\n"
            "  \"language\": \"de\",\n"
            "  \"smooth\": true,\n"
            "  \"tone\": \"auto\",\n"
            "  \"fixups\": \"\",\n"
            "  \"ignoredWords\": [],\n"
            "  \"history\": true,\n"
            "  \"sounds\": true,\n"
            "  \"duckMusic\": true,\n"
            "  \"mic\": \"\",\n"
            "  \"archiveDays\": 30,\n"
            "  \"swiss\": true,\n"
            "  \"detectMeetings\": true,\n"
            "  \"domains\": [],\n"
            "  \"meetingTemplate\": \"\",\n"
            "  \"snippets\": []\n"
            "}");

  // Every field differs from its default, so a key that is not written, or not read back, shows up
  // in the final comparison. The quotes in the microphone name and the line break in the fixups
  // need escaping, the umlauts do not, and 0 days must survive as a real value.
  Settings s{.hotkey = "Ctrl+Shift+D", .language = "de-CH", .smooth = false, .tone = "formal",
             .fixups = "Maier => Meier\nPlappino", .ignored_words = {"äh"}, .history = false, .sounds = false,
             .duck_music = false, .mic = "Studio \"Mic\"", .archive_days = 0, .swiss = false,
             .detect_meetings = false, .domains = {"medizin", "recht"}, .meeting_template = "kurz",
             .snippets = {{"mfg", "Mit freundlichen Grüßen"}}};
  ASSERT_TRUE(write_settings(folder.path(), s));
  EXPECT_EQ(read_file(folder / "settings.json"),
            "{\n"
            "  \"hotkey\": \"Ctrl+Shift+D\",\n"
            "  \"language\": \"de-CH\",\n"
            "  \"smooth\": false,\n"
            "  \"tone\": \"formal\",\n"
            "  \"fixups\": \"Maier => Meier\\nPlappino\",\n"
            "  \"ignoredWords\": [\n    \"äh\"\n  ],\n"
            "  \"history\": false,\n"
            "  \"sounds\": false,\n"
            "  \"duckMusic\": false,\n"
            "  \"mic\": \"Studio \\\"Mic\\\"\",\n"
            "  \"archiveDays\": 0,\n"
            "  \"swiss\": false,\n"
            "  \"detectMeetings\": false,\n"
            "  \"domains\": [\n    \"medizin\",\n    \"recht\"\n  ],\n"
            "  \"meetingTemplate\": \"kurz\",\n"
            "  \"snippets\": [\n    {\n      \"cue\": \"mfg\",\n      \"text\": \"Mit freundlichen Grüßen\"\n    }\n  ]\n"
            "}");
  EXPECT_EQ(load_settings(folder.path()), s);
}

TEST(WriteSettings, KeepsADamagedFileAsideBeforeReplacingIt) {
  TestFolder folder;
  // Valid JSON with one wrong type: the parser accepts it, and only the settings rules turn it
  // down. It still holds fixups worth keeping, which is why a copy has to be made.
  const std::string broken = R"({"fixups": "Meier\nSchulze", "sounds": "ja"})";
  write_file(folder / "settings.json", broken);

  Settings s = load_settings(folder.path());
  EXPECT_EQ(s, default_settings());
  // Plays the usual way to lose settings: the defaults are loaded in place of the damaged record,
  // one switch is changed and the whole is saved.
  s.sounds = false;
  ASSERT_TRUE(write_settings(folder.path(), s));
  EXPECT_EQ(read_file(folder / "settings.json.broken"), broken);
  // Shows that the new record took the place of the damaged one and did not merely land beside it.
  EXPECT_FALSE(load_settings(folder.path()).sounds);

  // A readable file is simply replaced.
  fs::remove(folder / "settings.json.broken");
  ASSERT_TRUE(write_settings(folder.path(), default_settings()));
  // The first copy was removed above, so a copy here could only come from this last write.
  EXPECT_FALSE(fs::exists(folder / "settings.json.broken"));
}

// A second damaged file never replaces the copy of the first, which may be
// the only one of the person's settings.
TEST(WriteSettings, KeepsEachDamagedFileAside) {
  TestFolder folder;
  // Both texts lack the closing brace, so unlike the record in the test before they are not even
  // JSON.
  const std::string first = R"({"fixups": "Meier")";
  const std::string second = R"({"fixups": "Schulze")";
  write_file(folder / "settings.json", first);
  ASSERT_TRUE(write_settings(folder.path(), default_settings()));
  // Damages the file again after a good write, while the first copy still lies beside it.
  write_file(folder / "settings.json", second);
  ASSERT_TRUE(write_settings(folder.path(), default_settings()));
  EXPECT_EQ(read_file(folder / "settings.json.broken"), first);
  // The first copy has no number and the second gets 2. Had the name been used again, the first
  // text would be gone.
  EXPECT_EQ(read_file(folder / "settings.json.broken-2"), second);
  EXPECT_EQ(load_settings(folder.path()), default_settings());
}

// A settings.json that links elsewhere (a synced folder of the person's)
// is read and written there, and stays a link.
TEST(WriteSettings, WritesThroughALinkToWhereItPoints) {
  TestFolder folder;
  fs::create_directories(folder / "elsewhere");
  Settings mine = default_settings();
  mine.fixups = "Maier => Meier";
  // Written straight to the target folder first, so that the link made next points to a file that
  // exists.
  ASSERT_TRUE(write_settings(folder / "elsewhere", mine));
  fs::create_symlink(folder / "elsewhere" / "settings.json", folder / "settings.json");
  EXPECT_EQ(load_settings(folder.path()), mine);
  mine.sounds = false;
  ASSERT_TRUE(write_settings(folder.path(), mine));
  // Both checks are needed: a write that put a plain file in place of the link would leave the
  // target with the old sounds value, and one that only changed the target's content must not cost
  // the link either.
  EXPECT_TRUE(fs::is_symlink(folder / "settings.json"));
  EXPECT_EQ(load_settings(folder / "elsewhere"), mine);
}

// A file that is there but cannot be opened or read is never replaced: the
// person's settings come back once it reads again.
TEST(WriteSettings, NeverReplacesSettingsItCannotRead) {
  Settings mine;
  mine.fixups = "Maier => Meier";
  mine.domains = {"recht"};
  mine.snippets = {{"mfg", "Mit freundlichen Grüßen"}};
  // Differs from the stored record in several keys, so a write that went through by mistake could
  // not go unnoticed.
  Settings changed = default_settings();
  changed.sounds = false;
  {
    TestFolder folder;
    ASSERT_TRUE(write_settings(folder.path(), mine));
    // Taken before access is removed, to compare the bytes later.
    const std::string stored = read_file(folder / "settings.json");
    UnreadableFile unreadable(folder / "settings.json");
    const std::string why = "Deine Einstellungen lassen sich nicht lesen (keine Berechtigung).";
    EXPECT_EQ(read_settings_or_why(folder.path()).error(), why);
    // The same state seen through the other reader, which hides the reason and gives the defaults.
    EXPECT_EQ(load_settings(folder.path()), default_settings());
    const auto written = write_settings(folder.path(), changed);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), why);
    // Has to come before the next check, which reads the file itself.
    unreadable.readable_again();
    EXPECT_EQ(read_file(folder / "settings.json"), stored);
    // An unreadable file must not be treated as a damaged one, which would move the person's good
    // settings aside.
    EXPECT_FALSE(fs::exists(folder / "settings.json.broken"));
    EXPECT_EQ(load_settings(folder.path()), mine);
  }
  {
    TestFolder folder;
    // A folder in the place of the file. The inner folder shows afterwards that nothing was
    // cleared away to make room.
    fs::create_directories(folder / "settings.json" / "inside");
    const std::string why = "Deine Einstellungen lassen sich nicht lesen (settings.json ist ein Ordner).";
    EXPECT_EQ(read_settings_or_why(folder.path()).error(), why);
    const auto written = write_settings(folder.path(), changed);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), why);
    EXPECT_TRUE(fs::exists(folder / "settings.json" / "inside"));
    EXPECT_FALSE(fs::exists(folder / "settings.json.broken"));
  }
  // A read that fails (a failing disk), and a link to a file that is not
  // there (a drive not mounted yet): both stay as they are.
  for (const bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "read fails" : "link to a missing file");
    TestFolder folder;
    // On Linux /proc/self/mem can be opened, but reading from its start fails because nothing is
    // mapped at address 0. That gives a read error without a broken disk. The other target lies in
    // a folder that is never created.
    const auto target = failing ? fs::path("/proc/self/mem") : folder / "elsewhere" / "settings.json";
    fs::create_symlink(target, folder / "settings.json");
    const std::string why = failing ? "Deine Einstellungen lassen sich nicht lesen (Lesefehler)."
                                    : "Deine Einstellungen lassen sich nicht lesen (die Verknüpfung zeigt auf "
                                      "eine fehlende Datei).";
    EXPECT_EQ(read_settings_or_why(folder.path()).error(), why);
    EXPECT_EQ(load_settings(folder.path()), default_settings());
    const auto written = write_settings(folder.path(), changed);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), why);
    // Compares the link itself, not what it leads to: it must still point to the same place.
    EXPECT_EQ(fs::read_symlink(folder / "settings.json"), target);
    // Writing through the dangling link would have had to create this folder first.
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    EXPECT_FALSE(fs::exists(folder / "settings.json.broken"));
  }
  // The counterpart to the cases above: no file at all is no failure, so the defaults come back as
  // a value and not as a reason.
  TestFolder missing;
  EXPECT_EQ(read_settings_or_why(missing.path()), default_settings());
}

TEST(SettingsFromJson, NamesWhatIsWrong) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The first case fails before any key is looked at, so its text names none. -1 and 7.5 fail on
  // the same key with different texts: the first has the right type but a value out of range, the
  // second the wrong type.
  const Case cases[] = {
      {R"("x")", "invalid type: string, expected struct Settings"},
      {R"({"archiveDays":-1})", "invalid value: integer `-1`, expected u32 at key `archiveDays`"},
      {R"({"archiveDays":7.5})", "invalid type: floating point, expected u32 at key `archiveDays`"},
      {R"({"sounds":null})", "invalid type: null, expected a boolean at key `sounds`"},
      {R"({"snippets":[{"cue":"a"}]})", "missing field `text` at key `snippets`"},
  };
  for (const auto& c : cases) {
    auto result = settings_from_json(Json::parse(c.json));
    // Stops the test here, since there is no error to read from a result that succeeded.
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace plappino::store
