// The history tab in chromium against the running program, from real
// fixture files: settings.json, history.json and recording folders.
#include <gtest/gtest.h>

#include "browser/hostile_text.h"
#include "browser/program_pages.h"
#include "recordings/test_recordings.h"
#include "store/history.h"
#include "store/settings.h"

namespace plappino::test {
namespace {

class HistoryPage : public ProgramPagesTest {
 protected:
  void write_recording(const std::string& id, std::uint64_t created_at, std::optional<std::string> error, bool failed) {
    auto meta = recordings::new_meta(id, recordings::RecordingKind::dictation, recordings::RecordingState::pending);
    meta.created_at = created_at;
    meta.error = std::move(error);
    meta.failed = failed;
    // Not due before the test asks: the worker leaves it alone.
    meta.next_try = static_cast<std::uint64_t>(kNow) + 86'400'000;
    write_data_file(std::filesystem::path("recordings") / id / "meta.json", recordings::serialize_meta(meta));
  }
};

TEST_F(HistoryPage, WaitingRefusedAndKeptDictations) {
  const std::string hostile = long_hostile_text();
  write_data_file("history.json", Json::array({
                                      {{"at", kNow - 3'600'000}, {"text", "Bis morgen."}, {"original", "bis morgen ähm"}},
                                      {{"at", kNow - 86'400'000}, {"text", hostile}, {"original", nullptr}},
                                      {{"at", 1'769'933'100'000}, {"text", "Zeile eins\nZeile zwei"}},
                                  }));
  // The server stays out of reach: retried dictations keep waiting.
  server_.answer("POST", "/v1/dictate", json_answer(503, R"({"error":"Wartung"})"));
  write_recording("20260310-085000-a", kNow - 600'000, "Server nicht erreichbar.", false);
  write_recording("20260310-080000-b", kNow - 7'200'000, "Älterer Fehler.", false);
  write_recording("20260309-120000-c", kNow - 79'200'000, "Die Aufnahme ist leer. <img src=x onerror=alert(1)>", true);
  start();

  auto run = drive_async("drive_history.js");
  at_step("tray-history", [&] { shell_.choose_menu_item("history"); });
  at_step("copied", [&] { EXPECT_EQ(platform::pasteboard_text().value_or(std::nullopt), "Bis morgen."); });
  at_step("copied-original", [&] { EXPECT_EQ(platform::pasteboard_text().value_or(std::nullopt), "bis morgen ähm"); });
  at_step("kept", [] {});
  at_step("dictated", [&] {
    ASSERT_TRUE(store::add_history_entry(store::data_dir(), "Neu diktiert.", std::nullopt, kNow));
    ASSERT_TRUE(shell_.emit_to(shell::kMainWindow, "changed"));
  });
  at_step("switched-off", [&] {
    EXPECT_TRUE(test_support::eventually([&] { return store::load_settings(store::data_dir()).history == false; }));
  });
  at_step("cleared", [&] { EXPECT_TRUE(store::load_history(store::data_dir()).empty()); });
  at_step("unreadable", [&] {
    std::filesystem::create_directories(store::data_dir() / "history.json" / "inside");
    ASSERT_TRUE(shell_.emit_to(shell::kMainWindow, "changed"));
  });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));
  ASSERT_TRUE(found.is_object());

  const Json& start = found["start"];
  EXPECT_EQ(start["pendingShown"], true);
  EXPECT_EQ(start["pendingText"], "2 Diktate warten auf den Server. Die Aufnahme ist gespeichert. Server nicht erreichbar.");
  EXPECT_EQ(start["failedShown"], true);
  EXPECT_EQ(start["failed"], Json::array({{{"meta", "9.3.2026, 12:00 · unter 1 Min."},
                                           {"buttons", {"Nochmal versuchen", "Datei behalten"}},
                                           {"error", "Die Aufnahme ist leer. <img src=x onerror=alert(1)>"}}}));
  EXPECT_EQ(start["switchOn"], true);
  EXPECT_EQ(start["clearShown"], true);
  EXPECT_EQ(start["markupElements"], 0);
  EXPECT_EQ(start["entries"],
            Json::array({{{"time", "heute, 09:00"},
                          {"buttons", {"Kopieren", "Original kopieren"}},
                          {"text", "Bis morgen."},
                          {"said", "Gesagt: bis morgen ähm"}},
                         {{"time", "9.3.2026, 10:00"}, {"buttons", {"Kopieren"}}, {"text", hostile}, {"said", nullptr}},
                         {{"time", "1.2.2026, 09:05"},
                          {"buttons", {"Kopieren"}},
                          {"text", "Zeile eins\nZeile zwei"},
                          {"said", nullptr}}}));

  EXPECT_EQ(found["newestInView"], true);
  EXPECT_EQ(found["copyToast"], "Kopiert");
  EXPECT_EQ(found["copyOriginalToast"], "Original kopiert");
  EXPECT_EQ(found["retryNowToast"], "Wird versucht …");
  // The refused recording has no audio to keep: the command's own text shows.
  EXPECT_FALSE(found["keepToast"].get<std::string>().empty());
  EXPECT_EQ(found["retryToast"], "Wird versucht …");
  EXPECT_EQ(found["afterRetry"]["failedShown"], false);
  EXPECT_EQ(found["afterRetry"]["pendingText"].get<std::string>().rfind("3 Diktate warten", 0), 0u);

  EXPECT_EQ(found["afterSwitch"]["switchOn"], false);
  EXPECT_EQ(found["question"], "Den ganzen Verlauf auf diesem Computer löschen?");
  EXPECT_EQ(found["focused"], "askNo");
  EXPECT_EQ(found["afterChanged"],
            (Json{{"time", "heute, 10:00"}, {"buttons", {"Kopieren"}}, {"text", "Neu diktiert."}, {"said", nullptr}}));
  EXPECT_EQ(found["afterEscape"], 4);
  EXPECT_EQ(found["dialogOpenAfterEscape"], false);
  EXPECT_EQ(found["clearToast"], "Verlauf gelöscht");
  EXPECT_EQ(found["afterClear"]["entries"],
            Json::array({{{"empty", "Der Verlauf ist aus. Neue Diktate erscheinen hier nicht."}}}));
  EXPECT_EQ(found["afterClear"]["clearShown"], false);
  EXPECT_EQ(found["unreadable"]["entries"],
            Json::array({{{"empty", "Der Verlauf lässt sich nicht lesen (an seiner Stelle liegt ein Ordner)."}}}));
}

}  // namespace
}  // namespace plappino::test
