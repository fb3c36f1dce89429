// The page commands through the dispatcher, on fixture folders in a
// temporary HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/bar.h"
#include "app/command_fixture.h"
#include "app/settings_commands.h"
#include "app/shortcut.h"
#include "app/window_commands.h"
#include "app/windows.h"
#include "store/history.h"
#include "archive/membership.h"
#include "audio/wav.h"
#include "platform/accessibility.h"
#include "platform/pasteboard.h"
#include "recordings/meta.h"
#include "recordings/test_recordings.h"
#include "store/paths.h"
#include "store/settings.h"
#include "store/test_folder.h"
#include "store/test_unreadable.h"
#include "tests/support/small_disk.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;
using recordings::Meta;
using recordings::RecordingKind;
using recordings::RecordingState;

// At 08:00 UTC the local date is still the 12th from UTC-8 to UTC+14, so the file names expected
// below do not depend on the time zone of the machine.
constexpr std::uint64_t kDec12 = 1'733'990'400'000;  // 12.12.2024 08:00 UTC

// Puts a recording into the fixture's HOME and gives back its folder. The edit runs after
// created_at is set, so it can change any field of the record before it is written. Without an
// edit the std::function is empty; calling it would throw, hence the check.
fs::path add_recording(CommandFixture& f, const std::string& id, RecordingKind kind, RecordingState state,
                       std::uint64_t created, const std::function<void(Meta&)>& edit = {}) {
  Meta meta = recordings::new_meta(id, kind, state);
  meta.created_at = created;
  if (edit) edit(meta);
  return recordings::add_recording(f.home_.recordings(), meta);
}

// Builds the same text that CommandFixture::result makes of a failed answer, so an expected error
// and an expected value are compared in one way.
std::string error_of(std::string_view text) { return "ERROR: " + std::string(text); }

TEST(SettingsCommandsTest, SnippetsAreCleanedAndLimited) {
  // Two of the four survive. The first has its runs of spaces reduced to one, its line ends turned
  // into \n and its trailing blanks cut. The second goes because its cue has no letter, the third
  // because its text is blank. The fourth is cut from 70 to 60 and from 2100 to 2000 characters.
  std::vector<store::Snippet> snippets = {
      {"  meine   Adresse ", "Hauptstr. 1\r\n12345 Ort\rDE  \n"},
      {"!!!", "kein Buchstabe im Stichwort"},
      {"leer", " \t\n"},
      {std::string(70, 'a'), std::string(2100, 'b')},
  };
  const auto cleaned = clean_snippets(snippets);
  ASSERT_EQ(cleaned.size(), 2u);
  EXPECT_EQ(cleaned[0].cue, "meine Adresse");
  EXPECT_EQ(cleaned[0].text, "Hauptstr. 1\n12345 Ort\nDE");
  EXPECT_EQ(cleaned[1].cue, std::string(60, 'a'));
  EXPECT_EQ(cleaned[1].text, std::string(2000, 'b'));

  std::vector<store::Snippet> many;
  // Of 150 snippets, the first 100 stay, numbers 0 to 99, so the last one kept is "stichwort 99"
  // and the later ones are dropped.
  for (int i = 0; i < 150; ++i) many.push_back({"stichwort " + std::to_string(i), "text"});
  const auto kept = clean_snippets(many);
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.back().cue, "stichwort 99");
}

TEST(SettingsCommandsTest, SavingWritesTheRecordAMissingKeyTakesItsDefault) {
  CommandFixture f;
  // Set in memory only, against the default. If the save filled a missing key from the settings in
  // force, history would come out false; true shows that the default was taken. The guard lives
  // for this one statement, so the command can take the lock itself.
  f.core_.state.lock()->settings.history = false;
  const Json saved = f.result("save_settings", {{"settings", {{"language", "en"}}}});
  EXPECT_EQ(saved, nullptr);
  const auto stored = store::load_settings(f.home_.data_dir());
  EXPECT_EQ(stored.language, "en");
  EXPECT_TRUE(stored.history) << "a key the page left out takes its default";
  EXPECT_EQ(f.core_.state.lock()->settings, stored);
  EXPECT_TRUE(f.shell_.registered_shortcuts().empty()) << "an unchanged shortcut is not touched";
}

TEST(SettingsCommandsTest, AFailedWriteKeepsSettingsAndPutsTheOldShortcutBack) {
  CommandFixture f;
  const AppHandle app = f.app();
  // The fixture registers no shortcut by itself. Without this line there would be no old one to
  // put back, and the check at the end would prove nothing.
  ASSERT_TRUE(register_hotkey(app, "Alt+Space"));
  // The settings file cannot be written: its new version goes before the rename.
  store::set_before_rename_hook([](const fs::path& temp) { fs::remove(temp); });
  // The new shortcut differs from the registered one, so the save has both a shortcut and a file
  // to change. The hook has removed the new version of the file, the rename finds nothing, and the
  // shortcut must go back as well.
  const Json answer = f.result("save_settings", {{"settings", {{"hotkey", "Control+Shift+KeyD"}}}});
  // The hook is global. It is taken out before the checks, so that later writes, in this test or
  // another, work again.
  store::set_before_rename_hook(nullptr);
  EXPECT_EQ(answer, error_of("Konnte nicht speichern."));
  EXPECT_EQ(f.core_.state.lock()->settings.hotkey, "Alt+Space");
  const auto registered = f.shell_.registered_shortcuts();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(shell::shortcut_text(registered[0]), "Alt+Space");
}

// Settings that cannot be read stand in as the defaults: a change of one of
// them leaves the file as it is and says why, the page says so as well, and
// the person's settings are in force again once the file reads.
TEST(SettingsCommandsTest, SettingsThatCannotBeReadAreNeverReplaced) {
  // Each value differs from its default, so settings that were wrongly replaced by the defaults
  // would show in the comparisons below.
  store::Settings mine;
  mine.hotkey = "Control+Shift+KeyD";
  mine.fixups = "Maier => Meier";
  mine.meeting_template = "kurz";
  mine.snippets = {{"mfg", "Mit freundlichen Grüßen"}};
  for (const bool folder_in_its_place : {false, true}) {
    SCOPED_TRACE(folder_in_its_place ? "a folder in its place" : "mode 000");
    CommandFixture f;
    const fs::path file = f.home_.data_dir() / "settings.json";
    // Declared outside the branch because the file has to stay unreadable until the test lets it
    // go; inside, the guard would end with the block. In the folder case it stays empty.
    std::optional<store::UnreadableFile> unreadable;
    std::string stored;
    if (folder_in_its_place) {
      // With something inside, the folder cannot be replaced by renaming a file over it, and the
      // check further down can see that it was not cleared out.
      fs::create_directories(file / "inside");
    } else {
      // Written while the file can still be read, and its bytes are kept, so that later
      // comparisons notice a rewrite with equal content but another form.
      ASSERT_TRUE(store::write_settings(f.home_.data_dir(), mine));
      stored = store::read_file(file);
      unreadable.emplace(file);
    }
    // The fixture starts its Core with default settings and does not load the file. The mark that
    // these defaults only stand in has to be set by hand, before the first command.
    f.core_.state.lock()->settings_stand_in = true;
    ASSERT_TRUE(register_hotkey(f.app(), "Alt+Space"));
    const std::string why = folder_in_its_place
                                ? "Deine Einstellungen lassen sich nicht lesen (settings.json ist ein Ordner)."
                                : "Deine Einstellungen lassen sich nicht lesen (keine Berechtigung).";

    // Only the refusal is wanted here: the answer names the reason and says that the change is not
    // saved, and the state then shows the same reason with sounds still at its default, true.
    EXPECT_EQ(f.result("save_settings", {{"settings", {{"sounds", false}}}}),
              error_of(why + " Die Änderung ist nicht gespeichert."));
    const Json state = f.result("get_state");
    EXPECT_EQ(state["settingsProblem"],
              why + " Bis sie wieder lesbar sind, gelten die Standardwerte, und Plappino speichert keine Änderungen.");
    EXPECT_EQ(state["settings"]["sounds"], true);
    EXPECT_EQ(f.core_.state.lock()->settings, store::Settings{});

    // The file becomes readable in the way that fits the case. A folder has to go, and the
    // settings are written anew; a file only gets its permission back and must still hold the
    // bytes from before.
    if (folder_in_its_place) {
      EXPECT_TRUE(fs::exists(file / "inside"));
      fs::remove_all(file);
      ASSERT_TRUE(store::write_settings(f.home_.data_dir(), mine));
      stored = store::read_file(file);
    } else {
      unreadable->readable_again();
      EXPECT_EQ(store::read_file(file), stored);
    }
    // Unreadable is not the same as damaged: the settings must not have been moved aside under
    // this name.
    EXPECT_FALSE(fs::exists(f.home_.data_dir() / "settings.json.broken"));

    // The page still shows the defaults: a save on them would replace what
    // came back, so the person is asked to make the change again.
    EXPECT_EQ(f.result("save_settings", {{"settings", {{"sounds", false}}}}),
              error_of("Deine Einstellungen lassen sich wieder lesen und gelten jetzt wieder. Mach deine Änderung "
                       "bitte noch einmal."));
    // The second save was refused too, yet it had an effect: it noticed that the file reads again
    // and put its settings and shortcut in force, without writing anything.
    EXPECT_EQ(store::read_file(file), stored);
    EXPECT_EQ(f.core_.state.lock()->settings, mine);
    const auto registered = f.shell_.registered_shortcuts();
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0], *shell::parse_shortcut(mine.hotkey));

    const Json back = f.result("get_state");
    EXPECT_EQ(back["settingsProblem"], nullptr);
    EXPECT_EQ(back["settings"], store::settings_to_json(mine));
    // The whole settings go back with one value changed. Sending sounds alone would reset the
    // shortcut, the fixups and the snippets, as a missing key takes its default.
    Json changed = back["settings"];
    changed["sounds"] = false;
    EXPECT_EQ(f.result("save_settings", {{"settings", changed}}), nullptr);
    auto expected = mine;
    expected.sounds = false;
    EXPECT_EQ(store::load_settings(f.home_.data_dir()), expected);
  }
}

// Settings read at start stay in force when their file can no longer be
// read, and the file stays as it is.
TEST(SettingsCommandsTest, SettingsFileUnreadableLaterKeepsWhatWasRead) {
  CommandFixture f;
  store::Settings mine;
  mine.fixups = "Maier => Meier";
  ASSERT_TRUE(store::write_settings(f.home_.data_dir(), mine));
  // Here the Core holds the person's settings, as after a good start, and settings_stand_in is not
  // set. So the message below does not speak of default values, and get_state goes on showing
  // these settings.
  f.core_.state.lock()->settings = mine;
  const fs::path file = f.home_.data_dir() / "settings.json";
  const std::string stored = store::read_file(file);
  store::UnreadableFile unreadable(file);

  Json changed = store::settings_to_json(mine);
  changed["sounds"] = false;
  const std::string why = "Deine Einstellungen lassen sich nicht lesen (keine Berechtigung).";
  EXPECT_EQ(f.result("save_settings", {{"settings", changed}}),
            error_of(why + " Die Änderung ist nicht gespeichert."));
  const Json state = f.result("get_state");
  EXPECT_EQ(state["settingsProblem"], why + " Bis sie wieder lesbar sind, speichert Plappino keine Änderungen.");
  EXPECT_EQ(state["settings"], store::settings_to_json(mine));
  unreadable.readable_again();
  EXPECT_EQ(store::read_file(file), stored);
  // The very same change goes through at once when the file can be read. Nobody is asked to repeat
  // it, because the page showed the real settings all along and not the defaults.
  EXPECT_EQ(f.result("save_settings", {{"settings", changed}}), nullptr);
  EXPECT_FALSE(store::load_settings(f.home_.data_dir()).sounds);
}

TEST(SettingsCommandsTest, AutostartFollowsTheService) {
  CommandFixture f;
  // The answer is the state after the call, and the entry in the fixture's HOME has to agree with
  // it. The real home folder is not touched.
  EXPECT_EQ(f.result("set_autostart", {{"on", true}}), true);
  EXPECT_TRUE(fs::exists(f.home_.path() / "Library/LaunchAgents/Voxhafen.plist"));
  EXPECT_EQ(f.result("set_autostart", {{"on", false}}), false);
  EXPECT_FALSE(fs::exists(f.home_.path() / "Library/LaunchAgents/Voxhafen.plist"));
}

TEST(MeetingCommandsTest, ListsOnlyMeetingsWithTheirStatus) {
  CommandFixture f;
  // The one dictation is also the newest recording, so it would stand first if the list did not
  // leave it out.
  add_recording(f, "1-aaaa0001", RecordingKind::dictation, RecordingState::pending, 5);
  const auto running = add_recording(f, "2-aaaa0002", RecordingKind::meeting, RecordingState::recording, 4);
  const auto ended = add_recording(f, "3-aaaa0003", RecordingKind::meeting, RecordingState::recording, 3);
  // This file is what parts "working" from "running": both recordings have the state recording,
  // but this one has ended and waits for its processing.
  store::write_file(ended / "ended", "1000");
  // A finished meeting counts as done even with an old failure in its record; the state is looked
  // at before the failed mark.
  add_recording(f, "4-aaaa0004", RecordingKind::meeting, RecordingState::done, 2, [](Meta& m) {
    m.failed = true;
    m.error = "alt";
  });
  add_recording(f, "5-aaaa0005", RecordingKind::meeting, RecordingState::pending, 1, [](Meta& m) {
    m.failed = true;
    m.error = "Abgelehnt";
  });
  // An error without the failed mark means that another try will follow, so the status is
  // "waiting" and not "failed", and the error is still shown.
  const auto waiting = add_recording(f, "6-aaaa0006", RecordingKind::meeting, RecordingState::pending, 0,
                                     [](Meta& m) { m.error = "Keine Verbindung"; });
  store::write_file(waiting / "stopped", "Mikrofon weg");

  const Json list = f.result("list_meetings");
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::string> statuses;
  for (const auto& entry : list) statuses.push_back(entry["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"running", "working", "done", "failed", "waiting"}));
  // Compared as text, so the order of the keys counts too, and a new key in the answer needs a
  // change here. The title is "Meeting" because the record has no summary, and "stopped" holds the
  // content of the file written above.
  EXPECT_EQ(list[4].dump(),
            R"({"id":"6-aaaa0006","title":"Meeting","createdAt":0,"seconds":0.0,"status":"waiting",)"
            R"("error":"Keine Verbindung","audioDeleted":false,"stopped":"Mikrofon weg"})");
  (void)running;
}

TEST(MeetingCommandsTest, DeletingTheRunningMeetingOrAClaimedRecordingIsRefused) {
  CommandFixture f;
  const auto meeting = add_recording(f, "7-aaaa0007", RecordingKind::meeting, RecordingState::recording, 1);
  // Makes this folder the running meeting without starting a recorder. The refusal comes from this
  // state, and the folder must still be there afterwards.
  f.core_.state.lock()->meeting = RunningMeeting{meeting, nullptr, 1};
  EXPECT_EQ(f.result("delete_recording", {{"id", "7-aaaa0007"}}), error_of("Das Meeting läuft noch."));
  EXPECT_TRUE(fs::exists(meeting));

  const auto busy = add_recording(f, "8-aaaa0008", RecordingKind::dictation, RecordingState::pending, 1);
  // Claimed as a worker would do it, so the deletion finds the recording taken. After the release
  // the same call succeeds, which shows that the claim was the only obstacle.
  ASSERT_TRUE(claim_recording(f.core_, "8-aaaa0008"));
  EXPECT_EQ(f.result("delete_recording", {{"id", "8-aaaa0008"}}), error_of("Wird gerade verarbeitet. Gleich nochmal."));
  EXPECT_TRUE(fs::exists(busy));
  release_recording(f.core_, "8-aaaa0008");

  EXPECT_EQ(f.result("delete_recording", {{"id", "8-aaaa0008"}}), nullptr);
  EXPECT_FALSE(fs::exists(busy));
  EXPECT_TRUE(claim_recording(f.core_, "8-aaaa0008")) << "the removal's claim is let go";
  // An id that holds a path gets the same answer as one that does not exist.
  EXPECT_EQ(f.result("delete_recording", {{"id", "../7-aaaa0007"}}), error_of("Gibt es nicht."));
}

TEST(MeetingCommandsTest, RetryingClearsTheRetryStateAndWakesTheWorker) {
  CommandFixture f;
  const auto folder = add_recording(f, "9-aaaa0009", RecordingKind::dictation, RecordingState::pending, 1,
                                    [](Meta& m) {
                                      m.failed = true;
                                      m.attempts = 4;
                                      m.next_try = 99;
                                      m.error = "Abgelehnt";
                                      m.text = "bleibt";
                                    });
  // The retry resets the failed mark, the attempts, the time of the next try and the error. The
  // text stays, as it is the dictation's content and not part of the retry state.
  EXPECT_EQ(f.result("retry_recording", {{"id", "9-aaaa0009"}}), nullptr);
  const auto meta = recordings::read_meta(folder);
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->failed);
  EXPECT_EQ(meta->attempts, 0u);
  EXPECT_EQ(meta->next_try, 0u);
  EXPECT_FALSE(meta->error);
  EXPECT_EQ(meta->text, "bleibt");
  // Without the wake-up the recording would be ready, but would wait until the worker looks again
  // by itself.
  EXPECT_TRUE(f.core_.wake->try_take());
  EXPECT_EQ(f.result("retry_recording", {{"id", "1-fehlt"}}), error_of("Gibt es nicht."));
}

TEST(MeetingCommandsTest, ARetryIsNotTakenBackByARecordTheDiskHadNoRoomFor) {
  CommandFixture f;
  const auto refused = [](Meta& m) {
    m.failed = true;
    m.attempts = 4;
    m.error = "Abgelehnt";
  };
  const auto folder = add_recording(f, "9-aaaa0009", RecordingKind::dictation, RecordingState::pending, 1, refused);
  // A newer record than the one on the disk, still failed and with attempts at 5 instead of 4,
  // kept aside as if the disk had been full. If the retry changed only the file, the next write of
  // this record would bring the failure back.
  Meta later = *recordings::read_meta(folder);
  later.attempts = 5;
  later.next_try = 99;
  recordings::keep_as_unsaved(folder, later);

  EXPECT_EQ(f.result("retry_recording", {{"id", "9-aaaa0009"}}), nullptr);
  // The worker's next pass writes what is still kept.
  (void)recordings::write_unsaved_meta(folder);
  const auto meta = recordings::read_meta(folder);
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->failed);
  EXPECT_EQ(meta->attempts, 0u);
  EXPECT_EQ(meta->next_try, 0u);
  // Nothing is left to be written, so no later pass can undo the retry either.
  EXPECT_FALSE(recordings::unsaved_meta(folder));
}

TEST(MeetingCommandsTest, ARetryTheDiskHasNoRoomForRunsAndSaysWhy) {
  CommandFixture f;
  // Declared after the fixture and therefore destroyed before it, so the small disk is gone by the
  // time the temporary HOME is removed.
  const test_support::SmallDisk disk(f.home_.recordings());
  if (!disk.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte.";
  const auto folder = add_recording(f, "9-aaaa0009", RecordingKind::dictation, RecordingState::pending, 1,
                                    [](Meta& m) {
                                      m.failed = true;
                                      m.attempts = 4;
                                      m.error = "Abgelehnt";
                                    });
  // Filled only after the recording is in place, since its folder and record need room themselves.
  disk.fill();
  // An error and a retry at once: the answer says that there is no space, but the worker is woken
  // all the same. The file still says failed, while the record kept aside already holds the retry.
  EXPECT_EQ(f.result("retry_recording", {{"id", "9-aaaa0009"}}),
            error_of("Kein Speicherplatz mehr. Es wird trotzdem versucht."));
  EXPECT_TRUE(f.core_.wake->try_take());
  EXPECT_TRUE(recordings::read_meta(folder)->failed) << "nothing could be written";
  ASSERT_TRUE(recordings::unsaved_meta(folder));
  EXPECT_FALSE(recordings::unsaved_meta(folder)->failed) << "the retry is kept";

  disk.unfill();
  // With room again the kept record reaches the file, and the retry lasts from then on.
  EXPECT_TRUE(recordings::write_unsaved_meta(folder));
  EXPECT_FALSE(recordings::read_meta(folder)->failed);
  EXPECT_EQ(recordings::read_meta(folder)->attempts, 0u);
}

TEST(MeetingCommandsTest, KeptAudioAndExportedMinutesNeverOverwriteInDownloads) {
  CommandFixture f;
  const auto folder =
      add_recording(f, "1733990400000-1a2b2c3d", RecordingKind::meeting, RecordingState::done, kDec12);
  // An empty recording is reported before the missing Downloads folder, which does not exist at
  // this point either. The next call has audio and gets as far as that folder.
  EXPECT_EQ(f.result("keep_audio", {{"id", "1733990400000-1a2b2c3d"}}), error_of("Die Aufnahme ist leer."));

  const std::vector<float> second(16000, 0.25f);
  const auto wav = audio::encode_wav(second);
  store::write_file(folder / "seg-00000.wav", std::string(wav.begin(), wav.end()));
  store::write_file(folder / "segments.txt", "0 1.000\n");
  EXPECT_EQ(f.result("keep_audio", {{"id", "1733990400000-1a2b2c3d"}}), error_of("Downloads-Ordner fehlt."));

  const auto downloads = f.home_.path() / "Downloads";
  fs::create_directories(downloads);
  // The name takes the date from created_at and the last four characters of the id, "2c3d". A
  // second copy gets "(2)" and the first stays as it is.
  EXPECT_EQ(f.result("keep_audio", {{"id", "1733990400000-1a2b2c3d"}}), "Plappino Aufnahme 12.12.2024 2c3d.wav");
  EXPECT_EQ(f.result("keep_audio", {{"id", "1733990400000-1a2b2c3d"}}),
            "Plappino Aufnahme 12.12.2024 2c3d (2).wav");
  // 16000 samples of two bytes each make 32000 bytes, and the WAV header adds 44.
  EXPECT_EQ(fs::file_size(downloads / "Plappino Aufnahme 12.12.2024 2c3d.wav"), 44u + 32000u);

  EXPECT_EQ(f.result("export_meeting", {{"id", "1733990400000-1a2b2c3d"}}), "Plappino Meeting 12.12.2024.md");
  EXPECT_EQ(f.result("export_meeting", {{"id", "1733990400000-1a2b2c3d"}}), "Plappino Meeting 12.12.2024 (2).md");
  const auto opened = platform::open_sim::calls();
  // Two kept recordings and two exports opened something, the two refused calls nothing. The path
  // is compared in its canonical form because a temporary HOME can lie behind a symbolic link.
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0], (std::vector<std::string>{fs::weakly_canonical(downloads).string()}));
}

// An exported file is the person's to pass on: it never names the
// speakers by their labels while the names they chose cannot be read.
TEST(MeetingCommandsTest, MinutesAreNotExportedWhileTheSpeakersNamesCannotBeRead) {
  CommandFixture f;
  const auto folder =
      add_recording(f, "1733990400000-1a2b2c3d", RecordingKind::meeting, RecordingState::done, kDec12, [](Meta& meta) {
        // The summary uses the label, so the exported text shows whether it was replaced by the
        // name.
        meta.summary = recordings::Summary{.title = "Planung", .summary = "Sprecher 1 stellt vor."};
      });
  const auto names = folder / "names.json";
  const auto downloads = f.home_.path() / "Downloads";
  fs::create_directories(downloads);
  const auto exported = [&] { return f.result("export_meeting", {{"id", "1733990400000-1a2b2c3d"}}); };
  const std::string lead = "Die Namen der Sprecher lassen sich nicht lesen (";

  // Cut off in the middle of the name, so it is no valid JSON. The export refuses and leaves the
  // file alone, as the check after it shows.
  store::write_file(names, R"({"Sprecher 1":"Ann)");
  EXPECT_EQ(exported(), error_of(lead + "die Datei ist beschädigt; benenne die Sprecher neu)."));
  EXPECT_EQ(store::read_file(names), R"({"Sprecher 1":"Ann)");
  store::write_file(names, R"({"Sprecher 1":"Anna"})");
  {
    // The guard ends with this block, so the next case starts with a file that has its permission
    // back.
    const store::UnreadableFile unreadable(names);
    EXPECT_EQ(exported(), error_of(lead + "keine Berechtigung)."));
  }
  // The good names are moved out of the way, because the next call puts something at this path
  // whose reading fails. They come back at the end.
  fs::rename(names, folder / "names.aside");
  store::make_read_fail(names);
  EXPECT_EQ(exported(), error_of(lead + "Lesefehler)."));
  EXPECT_TRUE(fs::is_empty(downloads)) << "no minutes with the labels in place of the names";
  fs::remove(names);

  // A missing names.json is no failure: nobody chose names, so the label may stand in the minutes.
  // This is what sets it apart from the three refusals above.
  EXPECT_EQ(exported(), "Plappino Meeting 12.12.2024.md") << "no names chosen";
  EXPECT_NE(store::read_file(downloads / "Plappino Meeting 12.12.2024.md").find("Sprecher 1 stellt vor."),
            std::string::npos);
  fs::rename(folder / "names.aside", names);
  // With the names back, the same summary now reads "Anna stellt vor.". The first export is kept,
  // so this one gets "(2)".
  EXPECT_EQ(exported(), "Plappino Meeting 12.12.2024 (2).md");
  EXPECT_NE(store::read_file(downloads / "Plappino Meeting 12.12.2024 (2).md").find("Anna stellt vor."),
            std::string::npos);
}

TEST(MeetingCommandsTest, TheRecordingNoticeTellsWhetherTheTeamArchiveKeepsIt) {
  CommandFixture f;
  const std::string start =
      "Kurzer Hinweis: Ich nehme dieses Gespräch mit Plappino auf, damit ich hinterher ein Protokoll habe. ";
  EXPECT_EQ(f.result("meeting_notice"), start + "Gespeichert wird es nur auf meinem Rechner. Ist das für alle in Ordnung?");
  const auto archive = archive::archive_store(f.home_.data_dir());
  // Saving the device is enough to change the next answer; nothing in the Core is touched in
  // between. So the notice follows the stored archive settings at the time of the call.
  ASSERT_TRUE(store::save_archive_settings(archive.files, archive.name, store::Device{.team_id = "t", .key = "k"}));
  EXPECT_EQ(f.result("meeting_notice"),
            start + "Transkript und Protokoll liegen verschlüsselt im Archiv meines Teams, lesen können sie nur ich "
                    "und mein Team. Ist das für alle in Ordnung?");
}

TEST(WindowCommandsTest, PagesOpenAtTheirExactAddresses) {
  CommandFixture f;
  struct Case {
    const char* command;
    Json args;
    Json answer;
    std::vector<std::string> opened;
  };
  // The fixture has to exist first, since recordings_dir() follows HOME. The page names count
  // exactly: "avv" opens, while "Avv", "impressum" and an empty name are refused and open nothing.
  // The review page has no address here, so it answers with an error.
  const std::vector<Case> cases = {
      {"open_help", Json::object(), nullptr, {"https://plappino.de/hilfe/"}},
      {"open_neuigkeiten", Json::object(), nullptr, {"https://plappino.de/neuigkeiten/"}},
      {"open_legal", {{"page", "avv"}}, nullptr, {"https://plappino.de/avv/"}},
      {"open_legal", {{"page", "nutzungsbedingungen"}}, nullptr, {"https://plappino.de/nutzungsbedingungen/"}},
      {"open_legal", {{"page", "Avv"}}, error_of("Diese Seite gibt es nicht."), {}},
      {"open_legal", {{"page", "impressum"}}, error_of("Diese Seite gibt es nicht."), {}},
      {"open_legal", {{"page", ""}}, error_of("Diese Seite gibt es nicht."), {}},
      {"open_review_page", Json::object(), error_of("Die Seite für Bewertungen ist gerade nicht bekannt."), {}},
      {"open_archive", Json::object(), nullptr, {store::recordings_dir().string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // Clears the calls of the case before, so each list below holds what this one command opened.
    platform::open_sim::reset();
    EXPECT_EQ(f.result(c.command, c.args), c.answer);
    std::vector<std::string> opened;
    for (const auto& call : platform::open_sim::calls()) opened.push_back(call.at(0));
    EXPECT_EQ(opened, c.opened);
  }
  // A failing opener has to reach the page as an error, not as null. The command is a task and so
  // can wait for the opener's verdict.
  platform::open_sim::fail_next();
  EXPECT_EQ(f.result("open_help"), error_of("Browser ließ sich nicht öffnen."));
}

TEST(WindowCommandsTest, TheAccountPageOnlyOverHttpsOrOnThisComputer) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://api.plappino.de/konto", true},
      {"http://localhost/konto", true},
      {"http://localhost:8080/konto", true},
      {"http://localhost.example.com/konto", false},
      {"http://localhostx/konto", false},
      {"http://127.0.0.1:8080/konto", false},
      {"http://api.plappino.de/konto", false},
      {"ftp://localhost/konto", false},
      {"kein Link", false},
  };
  for (const auto& c : cases) EXPECT_EQ(konto_address_allowed(c.address), c.allowed) << c.address;
}

TEST(WindowCommandsTest, ClipboardAndHistory) {
  CommandFixture f;
  platform::pasteboard_sim::reset();
  EXPECT_EQ(f.result("copy_text", {{"text", "Hallo"}}), nullptr);
  EXPECT_EQ(platform::pasteboard_text().value(), "Hallo");
  platform::pasteboard_sim::set_unreachable(true);
  EXPECT_EQ(f.result("copy_text", {{"text", "x"}}), error_of("Zwischenablage nicht erreichbar."));
  // The simulated clipboard is shared by the whole process, so it is made reachable again for the
  // tests that follow.
  platform::pasteboard_sim::set_unreachable(false);

  EXPECT_EQ(f.result("clear_history"), nullptr) << "no history is fine";
  ASSERT_TRUE(store::add_history_entry(f.home_.data_dir(), "eins", std::nullopt, 1));
  // A dictation whose entry the disk had no room for: cleared with the rest.
  auto owing = recordings::new_meta("5-1", recordings::RecordingKind::dictation, recordings::RecordingState::done);
  owing.text = "zwei";
  // Marks the entry as still owed: the text is in the record but not yet in the history.
  owing.history_owed_at = 2;
  // Placed in the folder that clear_history itself looks up, not in one handed to it by the test.
  const auto folder = recordings::add_recording(store::recordings_dir(), owing);
  EXPECT_EQ(f.result("clear_history"), nullptr);
  EXPECT_TRUE(store::load_history(f.home_.data_dir()).empty());
  // If the mark stayed, "zwei" would be written into the history after the person had cleared it.
  EXPECT_FALSE(recordings::read_meta(folder)->history_owed_at);
}

TEST(WindowCommandsTest, BarButtonsAreWhereTheBarTakesClicksAndThePillIsWhatIsDrawn) {
  CommandFixture f;
  // The fixture opens no windows, so the bar has to be made before it can take a layout.
  ASSERT_TRUE(create_bar_window(f.shell_));
  const auto bar = [&] { return f.shell_.headless_window("overlay")->state(); };
  show_bar_text(f.app(), "info", "Zu kurz");
  // The layout must name the state it belongs to. Its number is in the event that show_bar_text
  // has just emitted.
  const Json state = parse_strict(f.shell_.emitted().back().payload).value()["number"];
  // A rect is x, y, width, height, and fractions such as 5.5 are kept. The pill has the radius as
  // a fifth number, so 8, 17, 744, 46, 23 becomes a rect of the first four with radius 23.
  EXPECT_EQ(f.result("bar_buttons", {{"state", state},
                                     {"rects", {{1, 2, 3, 4}, {5.5, 6, 7, 8}}},
                                     {"pill", {8, 17, 744, 46, 23}}}),
            nullptr);
  EXPECT_EQ(bar().input_region, (std::vector<shell::LogicalRect>{{1, 2, 3, 4}, {5.5, 6, 7, 8}}));
  EXPECT_EQ(bar().drawn_shape, (shell::RoundedRect{{8, 17, 744, 46}, 23}));
  // No rects means that the bar takes no clicks, but the pill is still drawn: the two are set
  // independently. Json::array() is needed because empty braces would give null. The pill shrinks
  // around the same centre, 8 + 372 = 300 + 80 = 380.
  EXPECT_EQ(f.result("bar_buttons", {{"state", state}, {"rects", Json::array()}, {"pill", {300, 17, 160, 46, 23}}}),
            nullptr);
  EXPECT_EQ(bar().input_region, std::vector<shell::LogicalRect>{});
  EXPECT_EQ(bar().drawn_shape, (shell::RoundedRect{{300, 17, 160, 46}, 23}));
}

TEST(WindowCommandsTest, PastePermissionAsksButOpensNoSettingsPage) {
  CommandFixture f;
  platform::accessibility_sim::reset();
  platform::accessibility_sim::set_trusted(true);
  EXPECT_EQ(f.result("ask_paste_permission"), true);
  platform::accessibility_sim::set_trusted(false);
  EXPECT_EQ(f.result("ask_paste_permission"), false);
  // One prompt after two calls: with the permission already there the first call asked nothing,
  // and only the second did.
  EXPECT_EQ(platform::accessibility_sim::prompts_shown(), 1);
  platform::accessibility_sim::prompt_grants(true);
  // Granting in the prompt counts at once: the same call that asks already answers true.
  EXPECT_EQ(f.result("ask_paste_permission"), true);
  EXPECT_TRUE(platform::open_sim::calls().empty());
  platform::accessibility_sim::reset();
}

TEST(WindowCommandsTest, FormulatingFlipsOnlyWhileADictationRecords) {
  CommandFixture f;
  // The answer is null even though nothing flips, so the page cannot tell from it whether
  // formulating was switched.
  EXPECT_EQ(f.result("toggle_formulate"), nullptr);
  EXPECT_FALSE(f.core_.state.lock()->formulate);
  // A dictation that is finishing has stopped recording, so a late press must not change it any
  // more. Only the recording phase below lets the switch go from false to true.
  f.core_.state.lock()->phase = DictationPhase::finishing;
  f.result("toggle_formulate");
  EXPECT_FALSE(f.core_.state.lock()->formulate);
  f.core_.state.lock()->phase = DictationPhase::recording;
  f.result("toggle_formulate");
  EXPECT_TRUE(f.core_.state.lock()->formulate);
}

}  // namespace
}  // namespace plappino::app
