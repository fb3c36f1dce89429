// The settings tab and the own-words, subject-area and snippet cards of the
// real program's main window in headless chromium (program_pages.h).
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "browser/program_pages.h"
#include "platform/open_command.h"
#include "platform/sound_machine.h"
#include "shell/shortcut.h"
#include "store/record_store.h"
#include "store/settings.h"

namespace plappino::test {
namespace {

// Each test compares what the page showed, as the driver reports it, with what the program left
// behind: the settings file in the data folder and the state of the headless shell. The helpers
// give the second half.
class SettingsPages : public ProgramPagesTest {
 protected:
  // Reads the file afresh on each call, so inside an `at_step` action it gives the state at that
  // step. A missing or malformed file gives a null Json and reports nothing itself.
  Json stored_settings() const {
    auto parsed = parse_strict(read_data_file("settings.json"));
    return parsed ? Json(*parsed) : Json();
  }
  // `update` replaces whole top-level keys and does not merge below them: `{{"sounds", false}}`
  // keeps every other default, while a given `snippets` array takes the place of the default one.
  Json settings_with(const Json& changes) const {
    Json settings = store::settings_to_json(store::default_settings());
    settings.update(changes);
    return settings;
  }
  // Asks the shell, not the settings file, whether the shortcut is live. A text that does not
  // parse also gives false, so an `EXPECT_FALSE` on it means something only when the spelling is a
  // valid one.
  bool registered(const char* text) const {
    const auto shortcut = shell::parse_shortcut(text);
    return shortcut && shell_.is_shortcut_registered(*shortcut);
  }
};

// Starts from stored values that match none of the choices, lets the driver change the controls,
// then checks the page before, the file on disk, and the page after a reload.
TEST_F(SettingsPages, EveryControlReachesSettingsJson) {
  ::setenv("LC_ALL", "de_CH.UTF-8", 1);
  // The transport decides the label: the `blue` device is later listed with "(Bluetooth)". One
  // name carries markup and an emoji, to show that it reaches the page and the file unchanged.
  ASSERT_TRUE(platform::sound_machine::load_json(R"({"devices": [
      {"name": "MacBook-Mikrofon", "uid": "built-in", "transport": "bltn", "input": 1, "defaultInput": true},
      {"name": "AirPods <b>Pro</b> 😀", "uid": "bt-1", "transport": "blue", "input": 1},
      {"name": "USB-Mikrofon", "uid": "usb-1", "transport": "usb ", "input": 2}]})"));
  // No connected device has this microphone's name, and its `</script>` would end a script block
  // if it were put into the page unescaped. The other three values are no choices of their
  // controls.
  write_data_file("settings.json", settings_with({{"mic", "Altes Mikro </script>"}, {"language", "fr"},
                                                  {"tone", "laut"}, {"archiveDays", 14}}));
  // Like the settings, this has to be on disk before `start()`, which loads the install store and
  // hands it to the program's core.
  write_data_file("install.json", Json{{"installId", "i-1"}, {"token", "t-1"}, {"server", server_.base()},
                                       {"swiss", "https://ch.example"}, {"swissOffered", true}});
  start();
  auto driving = drive_async("drive_settings.js");
  // The switch's effect may reach the shell after the click returns, hence the polling.
  // `value_or(false)` counts an unreadable state as off, so an error cannot pass for success.
  at_step("autostart-on", [&] {
    EXPECT_TRUE(test_support::eventually([&] { return shell_.autostart_enabled().value_or(false); }));
  });
  // Armed while the driver is held at the step, so the failure meets the open command that the
  // driver causes next and none before it.
  at_step("open-fails", [] { platform::open_sim::fail_next(); });
  const Json found = driving.get();
  ::unsetenv("LC_ALL");
  SCOPED_TRACE(found.dump(2));

  // Stored values that are no choice show the first one; a microphone that
  // is not connected stays chosen; the Bluetooth one is marked.
  const Json& before = found["before"];
  EXPECT_EQ(before["language"], "de");
  EXPECT_EQ(before["tone"], "auto");
  // Unlike language and tone, the unknown 14 days do not fall back to the first choice: the index
  // -1 says that none is selected.
  EXPECT_EQ(before["archiveDaysIndex"], -1);
  // Each pair is the option's value and its label. The empty value is the automatic choice, and
  // the suffixes "(Bluetooth)" and "(nicht verbunden)" stand in the label only. The literal needs
  // its `j` delimiter because the text contains `)"`, which would end a plain raw string.
  EXPECT_EQ(before["mics"], Json::parse(R"j([["", "Automatisch (MacBook-Mikrofon)"],
      ["MacBook-Mikrofon", "MacBook-Mikrofon"], ["AirPods <b>Pro</b> 😀", "AirPods <b>Pro</b> 😀 (Bluetooth)"],
      ["USB-Mikrofon", "USB-Mikrofon"], ["Altes Mikro </script>", "Altes Mikro </script> (nicht verbunden)"]])j"));
  EXPECT_EQ(before["mic"], "Altes Mikro </script>");
  EXPECT_EQ(before["micHint"], "Automatisch: Mit Bluetooth-Kopfhörern hört Plappino über das Mikrofon deines "
                               "Computers zu. So klingt deine Musik nicht plötzlich blechern.");
  EXPECT_EQ(before["formulateRowHidden"], false);
  EXPECT_EQ(before["swissRowHidden"], false);
  EXPECT_EQ(before["swissOnHidden"], false);
  EXPECT_EQ(before["trustChHidden"], false);
  EXPECT_EQ(before["firstStepsHidden"], false);
  // The two places that name the shortcut are compared with each other, so the test does not
  // depend on how the default one is written.
  EXPECT_EQ(before["hotkey"], before["firstStepsKey"]);
  // Linux asks for no microphone permission; a muted or wrong input is what keeps it silent.
  EXPECT_EQ(before["firstStepsHint"], "Hört Plappino nichts, schau in den Toneinstellungen deines Computers nach, ob "
                                      "das richtige Mikrofon gewählt und nicht stumm geschaltet ist.");

  EXPECT_EQ(found["swissHintAtOnce"], true);
  EXPECT_EQ(found["toneRowHiddenAtOnce"], true);
  // The page shows labels and the file holds keys: "Finanzen & Trading" is stored as `finanzen`,
  // "Recht" as `recht`.
  EXPECT_EQ(found["domainsPressed"], Json::array({"Finanzen & Trading", "Recht"}));

  const Json settings = stored_settings();
  EXPECT_EQ(settings["language"], "de-CH");
  // The tone stays stored although its row is hidden by now; hiding the row does not clear the
  // choice.
  EXPECT_EQ(settings["tone"], "formal");
  EXPECT_EQ(settings["smooth"], false);
  // Stored is the device's bare name, neither its uid `bt-1` nor the label with "(Bluetooth)".
  EXPECT_EQ(settings["mic"], "AirPods <b>Pro</b> 😀");
  EXPECT_EQ(settings["sounds"], false);
  EXPECT_EQ(settings["duckMusic"], false);
  EXPECT_EQ(settings["archiveDays"], 7);
  EXPECT_EQ(settings["swiss"], false);
  EXPECT_EQ(settings["domains"], Json::array({"finanzen", "recht"}));
  EXPECT_EQ(found["openRefused"], "Ordner ließ sich nicht öffnen.");
  const auto opened = platform::open_sim::calls();
  // Stops here on any other count, since the next line reads the second call.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].back(), (store::data_dir() / "recordings").string());
  EXPECT_EQ(found["autostartAtStart"], false);
  // The counterpart of the check at the step: here an unreadable state counts as still on, so
  // again an error cannot pass.
  EXPECT_TRUE(test_support::eventually([&] { return !shell_.autostart_enabled().value_or(true); }));

  // After a reload: the Swiss hint and line follow the switch, the dismissed
  // first steps stay away.
  const Json& after = found["after"];
  EXPECT_EQ(after["swissOnHidden"], true);
  EXPECT_EQ(after["trustChHidden"], true);
  EXPECT_EQ(after["toneRowHidden"], true);
  EXPECT_EQ(after["swissHintHidden"], false);
  EXPECT_EQ(after["firstStepsHidden"], true);
  EXPECT_EQ(after["mic"], "AirPods <b>Pro</b> 😀");
}

// Walks through one capture after another in the same program. No settings.json is written, so the
// program begins with its default shortcut, and each step checks that the new one is live and the
// one before it released.
TEST_F(SettingsPages, ShortcutCaptureEndsInTheRegisteredShortcut) {
  // Another program holds the stored shortcut: the page starts listening at once.
  shell_.hold_shortcut_elsewhere(*shell::parse_shortcut("Alt+Space"));
  start();
  auto driving = drive_async("drive_shortcut.js");
  at_step("f5", [&] {
    // Shell and file are both checked: a shortcut that is only registered would be lost at the
    // next start, one that is only stored would do nothing now.
    EXPECT_TRUE(registered("F5"));
    EXPECT_EQ(stored_settings()["hotkey"], "F5");
  });
  at_step("four", [&] {
    EXPECT_FALSE(registered("F5"));
    EXPECT_TRUE(registered("Control+Alt+Shift+Super+KeyD"));
  });
  at_step("super", [&] {
    EXPECT_FALSE(registered("Control+Alt+Shift+Super+KeyD"));
    EXPECT_TRUE(registered("Shift+Super+KeyK"));
    // Guards against Super being dropped on the way, which would leave the plain Shift combination
    // registered.
    EXPECT_FALSE(registered("Shift+KeyK"));
  });
  const Json found = driving.get();
  SCOPED_TRACE(found.dump(2));

  EXPECT_EQ(found["atStart"], (Json{{"text", "Jetzt drücken …"}, {"listening", true}}));
  EXPECT_EQ(found["atStartFits"], true);
  // The first steps do not ask for the combination the desktop keeps.
  EXPECT_EQ(found["stepWithProblem"], "Wähl unten ein Tastenkürzel, drück es und sprich ganz normal.");
  EXPECT_EQ(found["stepWithF5"], "Drück F5 und sprich ganz normal.");
  EXPECT_EQ(found["howto"], "Wähl unten ein neues Tastenkürzel.");
  EXPECT_NE(found["problem"].get<std::string>(), "");
  EXPECT_EQ(found["afterEscape"], (Json{{"text", "Kürzel wählen"}, {"listening", false}}));
  // After Escape a second load does not start listening by itself, although the first one did.
  EXPECT_EQ(found["secondLoad"], found["afterEscape"]);
  EXPECT_EQ(found["shiftAlone"], (Json{{"text", "Jetzt drücken …"}, {"listening", true}}));
  // A refused key does not end the capture: the hint changes, and the button goes on listening for
  // a better combination.
  EXPECT_EQ(found["keyAlone"], (Json{{"text", "Bitte mit Strg, Alt, Umschalt oder Super"}, {"listening", true}}));
  EXPECT_EQ(found["f5"]["listening"], false);
  EXPECT_EQ(found["fourModifiers"], "Control+Alt+Shift+Super+KeyD");
  // Super that has been let go no longer counts, so the answer is the one for a key without any
  // modifier.
  EXPECT_EQ(found["superReleased"], found["keyAlone"]);
  EXPECT_EQ(found["altGraph"], (Json{{"text", "Alt Gr geht nicht. Bitte mit Strg, Alt, Umschalt oder Super"},
                                     {"listening", true}}));
  EXPECT_EQ(found["altGraphFits"], true);
  EXPECT_EQ(found["unnamedKey"], (Json{{"text", "Diese Taste geht nicht. Bitte eine andere"}, {"listening", true}}));
  EXPECT_EQ(found["superShiftK"], "Shift+Super+KeyK");
  // The registered form and the label differ: `Shift+Super+KeyK` is shown as "Umschalt+Super+K".
  EXPECT_EQ(found["superShiftKLabel"], (Json{{"text", "Umschalt+Super+K"}, {"listening", false}}));
  EXPECT_EQ(found["shiftEscape"]["listening"], false);
  EXPECT_EQ(found["blurred"]["listening"], false);

  // Leaving without a new combination changes nothing and un-pauses the shortcut.
  EXPECT_EQ(stored_settings()["hotkey"], "Shift+Super+KeyK");
  EXPECT_TRUE(registered("Shift+Super+KeyK"));
}

// A session without global shortcuts (Wayland without X11): the row says
// why, and no combination is asked for that could not work either.
TEST_F(SettingsPages, WithoutShortcutsOnTheDesktopTheRowSaysWhyInsteadOfListening) {
  // Must come before `start()`, whose set-up is where the program first meets the missing service.
  shell_.remove_shortcut_service();
  start();
  const Json found = drive("drive_no_shortcuts.js");
  SCOPED_TRACE(found.dump(2));
  // One expected state for both moments: the button is disabled, so a click changes neither its
  // text nor its listening.
  const Json idle = {{"text", "Geht hier nicht"}, {"listening", false}, {"disabled", true}};
  EXPECT_EQ(found["atStart"], idle);
  EXPECT_EQ(found["afterClick"], idle);
  EXPECT_NE(found["problem"].get<std::string>().find("kein X11 (XWayland)"), std::string::npos);
  EXPECT_EQ(found["howto"], "Tastenkürzel gehen in dieser Sitzung nicht.");
}

TEST_F(SettingsPages, SavesFailingOnDiskShowTheStoredValues) {
  ASSERT_TRUE(platform::sound_machine::load_json(R"({"devices": [
      {"name": "MacBook-Mikrofon", "uid": "built-in", "transport": "bltn", "input": 1, "defaultInput": true},
      {"name": "USB-Mikrofon", "uid": "usb-1", "transport": "usb ", "input": 2}]})"));
  // With the history off no suggestion is asked for, though the history has some.
  write_data_file("settings.json", settings_with({{"history", false}}));
  Json history = Json::array();
  // All entries lie one minute before the program's fake clock. The same unusual name three times
  // is more than the two mentions that earn a suggestion in the own-words test.
  for (int n = 0; n < 3; ++n) history.push_back({{"at", kNow - 60'000}, {"text", "Heute mit Szczepanik gesprochen."}});
  write_data_file("history.json", history);
  start();
  const auto settings_file = store::data_dir() / "settings.json";
  const std::string stored = read_data_file("settings.json");
  auto driving = drive_async("drive_failed_save.js");
  // The settings' new version goes before its rename, as on a disk that fails.
  at_step("break", [&] {
    // Removing the temporary file leaves the rename nothing to move, so the save fails and the old
    // settings.json stays. The name check limits this to the settings; other files are still
    // saved.
    store::set_before_rename_hook([](const std::filesystem::path& temp) {
      if (temp.filename().string().starts_with("settings.")) std::filesystem::remove(temp);
    });
  });
  at_step("mend", [&] { store::set_before_rename_hook(nullptr); });
  const Json found = driving.get();
  // `at_step` skips its action when the driver ends early, so the hook is cleared here again;
  // otherwise it would outlive this test and break saves in later ones.
  store::set_before_rename_hook(nullptr);
  SCOPED_TRACE(found.dump(2));

  // The empty value is the automatic microphone, which is what the file still holds.
  EXPECT_EQ(found["mic"]["value"], "");
  EXPECT_EQ(found["domainPressed"], "false");
  // The refused word stays in the input, so it need not be typed again, while no chip claims that
  // it was saved.
  EXPECT_EQ(found["wordInputKept"], "Zwiebelmeyer");
  EXPECT_EQ(found["chips"], 0);
  EXPECT_EQ(found["suggestions"], (Json{{"box", false}, {"off", true}}));
  const Json settings = stored_settings();
  // The only change of the driver's that reached the disk; the three values below are still the
  // defaults.
  EXPECT_EQ(settings["sounds"], false);
  EXPECT_EQ(settings["mic"], "");
  EXPECT_EQ(settings["domains"], Json::array());
  EXPECT_EQ(settings["fixups"], "");
}

// Settings that cannot be read: the window says so above every tab, a change
// is refused with the reason and leaves the file as it is, and once the file
// reads again the person's settings are shown.
TEST_F(SettingsPages, SettingsThatCannotBeReadAreNamedAndNeverReplaced) {
  const Json mine = settings_with({{"fixups", "Maier => Meier"}, {"sounds", false},
                                   {"snippets", Json::array({{{"cue", "mfg"}, {"text", "Mit freundlichen Grüßen"}}})}});
  const auto settings_file = store::data_dir() / "settings.json";
  // A folder takes the file's name, so it can be neither read nor opened for writing. The folder
  // inside it serves as a mark: as long as it exists, the program has not cleared the place.
  std::filesystem::create_directories(settings_file / "in-the-way");
  start();
  auto driving = drive_async("drive_unreadable_settings.js");
  at_step("mend", [&] {
    EXPECT_TRUE(std::filesystem::exists(settings_file / "in-the-way")) << "the folder was left as it is";
    // The folder has to go first, as no file can be written under its name.
    std::filesystem::remove_all(settings_file);
    write_data_file("settings.json", mine);
  });
  const Json found = driving.get();
  SCOPED_TRACE(found.dump(2));

  const std::string why = "Deine Einstellungen lassen sich nicht lesen (settings.json ist ein Ordner).";
  EXPECT_EQ(found["banner"], why + " Bis sie wieder lesbar sind, gelten die Standardwerte, und Plappino speichert "
                                   "keine Änderungen.");
  EXPECT_EQ(found["bannerOnHistoryTab"], true);
  EXPECT_EQ(found["refused"], why + " Die Änderung ist nicht gespeichert.");
  // While the file is unreadable the default `true` applies, and the refused change does not
  // stick. The person's own value is `false`, which shows only after the mending.
  EXPECT_EQ(found["soundsAfterRefusal"], true);
  EXPECT_EQ(found["back"], "Deine Einstellungen lassen sich wieder lesen und gelten jetzt wieder. Mach deine "
                           "Änderung bitte noch einmal.");
  EXPECT_EQ(found["shownAfterwards"], (Json{{"bannerHidden", true}, {"sounds", false}, {"words", 1}}));
  // The repeated change must build on the person's settings, not on the defaults that applied
  // meanwhile. The whole document is compared, so a lost correction or snippet would fail here
  // too.
  Json expected = mine;
  expected["sounds"] = true;
  EXPECT_EQ(stored_settings(), expected);
}

TEST_F(SettingsPages, OwnWordsSuggestionsImportAndSnippets) {
  Json snippets = Json::array({{{"cue", "<script>alert(1)</script> Gruß"}, {"text", "</script><b>x</b>\nZeile 2"}}});
  // One hostile snippet, 97 numbered ones and the signature make 99.
  for (int n = 1; n <= 97; ++n) snippets.push_back({{"cue", "Baustein " + std::to_string(n)}, {"text", "Text"}});
  snippets.push_back({{"cue", "meine signatur"}, {"text", "Viele Grüße"}});
  std::string long_word;  // 300 characters: the chip cuts it, its text stays whole
  while (long_word.size() < 296) long_word += "Langwort";
  // 37 times "Langwort" gives 296 characters and "ende" the last four, so a text cut short
  // anywhere loses its ending.
  long_word += "ende";
  // Eight lines that give six chips: the empty one and ` => x`, which has nothing before its
  // arrow, show none. `ähm =>` has an empty right side and means that the word is dropped.
  write_data_file("settings.json",
                  settings_with({{"fixups", "Weber-Schmitz\n\nweber schmitz=>Weber-Schmitz\n => x\nähm =>\n"
                                            "Kowalczyk\n<b>Kunde</b> 😀\n" + long_word},
                                 {"snippets", snippets}}));
  Json history = Json::array();
  for (const char* text : {"Heute mit Szczepanik und Quarkowski gesprochen.",
                           "Morgen ruft Szczepanik an, dann Quarkowski.", "Gruß an Szczepanik."}) {
    history.push_back({{"at", kNow - 60'000}, {"text", text}});
  }
  write_data_file("history.json", history);
  write_data_file("team-snippets.json", Json::array({{{"cue", "Adresse Büro"}, {"text", "Lindenstr. 1\n10115 Berlin"}}}));
  const auto word_list = home_.path() / "wortliste.txt";
  // One word for each outcome of the import: already among the own words, written correctly
  // anyway, and two that are new.
  std::ofstream(word_list) << "Weber-Schmitz\nHaus\nBrzęczyszczykiewicz\nSuccessFactors\n";
  start();
  auto driving = drive_async("drive_words.js");
  at_step("dialog", [&] {
    // A failed `ASSERT` leaves only this action; `at_step` still lets the driver go on, so the
    // test does not hang on it.
    ASSERT_TRUE(test_support::eventually([&] { return !shell_.open_file_dialogs().empty(); }));
    EXPECT_EQ(shell_.open_file_dialogs()[0].title, "Wortliste aus Dragon wählen");
    EXPECT_TRUE(shell_.answer_file_dialog(shell::FileChoice{word_list, {}}));
  });
  const Json found = driving.get();
  SCOPED_TRACE(found.dump(2));

  // The kept line and the empty one are no chips; markup shows as text.
  Json chips = Json::parse(R"j([
      {"text": "Weber-Schmitz", "remove": "Weber-Schmitz entfernen"},
      {"text": "weber schmitz → Weber-Schmitz", "remove": "weber schmitz → Weber-Schmitz entfernen"},
      {"text": "ähm → (weg)", "remove": "ähm → (weg) entfernen"},
      {"text": "Kowalczyk", "remove": "Kowalczyk entfernen"},
      {"text": "<b>Kunde</b> 😀", "remove": "<b>Kunde</b> 😀 entfernen"}])j");
  chips.push_back({{"text", long_word}, {"remove", long_word + " entfernen"}});
  EXPECT_EQ(found["chips"], chips);
  EXPECT_EQ(found["suggestions"], Json::array({"+ Szczepanik", "+ Quarkowski"}));
  EXPECT_EQ(found["firstStepsHidden"], true) << "dictated before";
  // Cue and text follow each other without a space because they are read as one text. Of the
  // two-line address only the first line is shown, with an ellipsis.
  EXPECT_EQ(found["teamSnippets"], Json::array({"Adresse BüroLindenstr. 1 …"}));
  EXPECT_EQ(found["snippetRows"], 99);
  EXPECT_EQ(found["hostileSnippet"], Json::array({"<script>alert(1)</script> Gruß", "</script><b>x</b> …", 0}));

  // Corrections normalised, the kept line as written, the empty line gone.
  EXPECT_EQ(found["afterRemove"],
            "weber schmitz => Weber-Schmitz\n => x\nähm =>\nKowalczyk\n<b>Kunde</b> 😀\n" + long_word);
  EXPECT_EQ(found["toggleOpen"], "Doch nicht");
  EXPECT_EQ(found["inputsEmptied"], Json::array({"", ""}));
  EXPECT_EQ(found["afterAdd"],
            "weber schmitz => Weber-Schmitz\n => x\nähm =>\nKowalczyk\n<b>Kunde</b> 😀\n" + long_word +
                "\nkowaltschik => kowalczyk");
  EXPECT_EQ(found["ignored"], Json::array({"Quarkowski"}));

  EXPECT_EQ(found["dragonHow"], true);
  EXPECT_EQ(found["dragonToast"], "2 aus Dragon übernommen");
  // 2 + 1 + 1 accounts for the list's four lines. "Weber-Schmitz" is the word already there: its
  // own line was removed before, but it is still the right side of a correction. "Haus" needs no
  // entry.
  EXPECT_EQ(found["dragonResult"],
            "2 Wörter aus Dragon übernommen. 1 Wort schreibt Plappino ohnehin richtig. 1 Wort hattest du schon.");
  // Compares only what was added since `afterAdd`, by cutting off that many bytes. "Szczepanik" is
  // not in the word list; it comes from the suggestions, which makes three new lines for two
  // imported words.
  EXPECT_EQ(found["afterImport"].get<std::string>().substr(found["afterAdd"].get<std::string>().size()),
            "\nSzczepanik\nBrzęczyszczykiewicz\nSuccessFactors");

  EXPECT_EQ(found["lastSnippet"], (Json{{"cue", "Neue Adresse"}, {"text", "Viele Grüße\nMax"}}));
  EXPECT_EQ(found["formClosed"], true);
  EXPECT_EQ(found["formStaysClosed"], true);
  EXPECT_EQ(found["editForm"], Json::array({"meine signatur", "Viele Grüße", true}));
  EXPECT_EQ(found["enterMovesOn"], "snippetText");
  EXPECT_EQ(found["editedSnippet"], (Json{{"cue", "meine signatur"}, {"text", "Beste Grüße"}}));
  // With "Neue Adresse" added to the 99 there would be 100, so one of the others is gone by now.
  EXPECT_EQ(found["count"], 99);
  const Json settings = stored_settings();
  EXPECT_EQ(settings["snippets"].size(), 99u);
  // What the driver read after the import is still in the file at the end, so the snippet changes
  // did not overwrite the words.
  EXPECT_EQ(settings["fixups"], found["afterImport"]);
  EXPECT_EQ(settings["ignoredWords"], Json::array({"Quarkowski"}));
}

}  // namespace
}  // namespace plappino::test
