// The main window's frame in chromium against the running program.
#include <gtest/gtest.h>

#include <fstream>

#include "browser/program_pages.h"
#include "shell/shortcut.h"
#include "store/settings.h"

namespace plappino::test {
namespace {

// Adds nothing but the reader for the shared cue cases; the fake server, the shell and the step
// helpers are inherited from ProgramPagesTest.
class MainWindowPage : public ProgramPagesTest {
 protected:
  // The cue key cases the native side's test reads too.
  static Json shared_cue_cases() {
    // Read from the source tree rather than a copy, so one edit to the JSON changes what both
    // sides are tested against. Element 0 of a case is the input, element 1 the expected key.
    std::ifstream in(source_dir() / "src/recordings/cue_key_cases.json");
    return Json::parse(in);
  }
};

// Settings are written, the program starts, and a script drives the page while at_step handlers
// act on the native side at named points. What the script saw comes back as one JSON object and is
// checked at the end.
TEST_F(MainWindowPage, FrameMinutesTabsHelpersAndSaving) {
  // Language and domains are set here so that the saving steps can show that a change to one
  // setting leaves the others alone.
  Json settings = store::settings_to_json(store::default_settings());
  settings["language"] = "en";
  settings["domains"] = Json::array({"Recht"});
  write_data_file("settings.json", settings);
  start();

  struct QuotaStep {
    std::string name;
    std::string me;    // the server's answer
    std::string line;  // what the card then says
    Json meter;        // the meter's width, or null for none
  };
  // 900 of 3600 s used leaves 2700 s, so 45 of 60 minutes and a 75% meter. 4000 s used is clamped
  // to 0 rather than going negative, and a null limit has no meter at all.
  const std::vector<QuotaStep> quota_steps = {
      {"quarter-used", R"({"usedSeconds":900,"limitSeconds":3600})", "Noch 45 von 60 Minuten diesen Monat", "75%"},
      {"over-limit", R"({"usedSeconds":4000,"limitSeconds":3600})", "Noch 0 von 60 Minuten diesen Monat", "0%"},
      {"unlimited", R"({"usedSeconds":4000,"limitSeconds":null})", "Unbegrenzt diktieren", nullptr},
  };
  // The script gets the name and the line; the meter's expected width stays here for the
  // comparison at the end.
  Json steps = Json::array();
  for (const auto& s : quota_steps) steps.push_back({{"name", s.name}, {"line", s.line}});

  struct WhenCase {
    std::int64_t ms;
    std::string text;
  };
  // kNow is 10:00 in Berlin, so ten hours back is midnight: a minute after it is still today, a
  // minute before it already carries yesterday's date.
  const std::vector<WhenCase> when_cases = {
      {kNow - 3'600'000, "heute, 09:00"},             // earlier today
      {kNow - 10 * 3'600'000 + 60'000, "heute, 00:01"},
      {kNow - 10 * 3'600'000 - 60'000, "9.3.2026, 23:59"},  // yesterday
      {1'769'933'100'000, "1.2.2026, 09:05"},         // no leading zeros in the date
  };
  struct DurationCase {
    double seconds;
    std::string text;
  };
  // Rounded to the nearest minute with halves going up: 30 s is 0.5 and becomes 1, 89 s is 1.48
  // and stays 1, 90 s is 1.5 and becomes 2. Below 30 s no number is shown.
  const std::vector<DurationCase> duration_cases = {
      {0, "unter 1 Min."}, {29.9, "unter 1 Min."}, {30, "1 Min."}, {89, "1 Min."}, {90, "2 Min."}, {3600, "60 Min."}};
  Json when = Json::array(), duration = Json::array();
  for (const auto& c : when_cases) when.push_back(c.ms);
  for (const auto& c : duration_cases) duration.push_back(c.seconds);
  const Json cue_cases = shared_cue_cases();

  auto run = drive_async("drive_main_window.js",
                         {{"quotaSteps", steps}, {"when", when}, {"duration", duration}, {"cueKeys", cue_cases}});
  // One route, three answers: the handler swaps the account's reply before the page's next look at
  // it.
  for (const auto& s : quota_steps)
    at_step("quota-" + s.name, [&] { server_.answer("GET", "/v1/me", json_answer(200, s.me)); });
  at_step("tab-hilfe", [&] { ASSERT_TRUE(shell_.emit_to(shell::kMainWindow, "tab", Json("hilfe"))); });
  at_step("news-opened", [] {
    // The click does not wait for the command.
    ASSERT_TRUE(test_support::eventually([] { return !platform::open_sim::calls().empty(); }));
    const auto calls = platform::open_sim::calls();
    // Fatal on purpose, since calls[0] is read next; the exact count also catches a click that
    // opens the page twice.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].back().find("/neuigkeiten/"), std::string::npos) << calls[0].back();
    // Armed after the first open has been recorded, so that one succeeds and the next is refused,
    // which gives newsRefusedToast.
    platform::open_sim::fail_next();
  });
  at_step("saved-together", [&] {
    const auto stored = store::load_settings(store::data_dir());
    EXPECT_FALSE(stored.sounds);
    EXPECT_FALSE(stored.duck_music);
  });
  // Sounds must still be off from the step before: a later save may not bring back an older value.
  at_step("saved-before-state", [&] {
    const auto stored = store::load_settings(store::data_dir());
    EXPECT_FALSE(stored.smooth);
    EXPECT_EQ(stored.language, "en") << "the other settings stay";
    EXPECT_EQ(stored.domains, std::vector<std::string>{"Recht"});
    EXPECT_FALSE(stored.sounds);
  });
  at_step("not-allowed", [] { platform::accessibility_sim::set_trusted(false); });
  at_step("allowed", [] { platform::accessibility_sim::set_trusted(true); });
  // Waits for the script to end; the object check below has to pass before fields are looked up by
  // name.
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));
  ASSERT_TRUE(found.is_object());

  EXPECT_EQ(found["title"], "Plappino");
  EXPECT_EQ(found["heading"], "Plappino");
  EXPECT_EQ(found["howto"], "Alt+Leertaste drücken, sprechen, fertig.");
  EXPECT_EQ(found["version"], "Version 1.3.4");
  // The state before a quota answer has arrived: a sentence instead of numbers, and no meter.
  EXPECT_EQ(found["quotaBefore"],
            (Json{{"line", "Minuten gerade nicht abrufbar. Diktieren geht trotzdem."}, {"meter", nullptr}}));
  EXPECT_EQ(found["trust"], (Json{{"de", true}, {"ch", false}}));
  EXPECT_EQ(found["startPanels"], Json::array({"einstellungen"}));
  EXPECT_EQ(found["missingLookup"], nullptr) << "without a brand a missing id is not masked";
  for (const auto& s : quota_steps) EXPECT_EQ(found["quota"][s.name], (Json{{"line", s.line}, {"meter", s.meter}})) << s.name;

  EXPECT_EQ(found["afterClick"], Json::array({"verlauf"}));
  EXPECT_EQ(found["selected"], Json::array({"verlauf"}));
  // The event from the native side shows the help tab, yet lastTab below still names the tab that
  // was clicked.
  EXPECT_EQ(found["afterHelpEvent"], Json::array({"hilfe"}));
  EXPECT_EQ(found["lastTab"], "verlauf");

  // Results are matched to inputs by position, so the script has to return them in the order it
  // got them.
  for (std::size_t i = 0; i < when_cases.size(); ++i) EXPECT_EQ(found["when"][i], when_cases[i].text) << i;
  for (std::size_t i = 0; i < duration_cases.size(); ++i)
    EXPECT_EQ(found["duration"][i], duration_cases[i].text) << duration_cases[i].seconds;
  for (std::size_t i = 0; i < cue_cases.size(); ++i) EXPECT_EQ(found["cueKeys"][i], cue_cases[i][1]) << cue_cases[i][0];

  for (const auto& t : found["toast"]) {
    EXPECT_EQ(t["before"], true) << t["length"];
    EXPECT_EQ(t["after"], false) << t["length"];
  }
  // Focus starts on "no" and Escape answers false, so agreeing takes a deliberate step.
  EXPECT_EQ(found["ask"], (Json{{"label", "Vergessen"}, {"focused", "askNo"}, {"escape", false},
                                {"defaultLabel", "Löschen"}, {"yes", true}}));

  EXPECT_FALSE(found["newsRefusedToast"].get<std::string>().empty());

  EXPECT_EQ(found["refused"]["result"], false);
  EXPECT_FALSE(found["refused"]["toast"].get<std::string>().empty());
  EXPECT_EQ(found["refused"]["archiveDays"], 30) << "the page shows the stored value again";
  EXPECT_EQ(found["together"], Json::array({true, true}));
  EXPECT_EQ(found["beforeState"], true);

  EXPECT_EQ(found["allowedToast"], "Erlaubt. Plappino tippt jetzt für dich.");
  EXPECT_EQ(found["pollStopped"], true);
  EXPECT_EQ(found["readsAfterPoll"], 0);
}

// Another program holds the saved shortcut: the header asks for a new one.
TEST_F(MainWindowPage, HeaderAsksForANewShortcutWhenTheSavedOneIsTaken) {
  // Has to come before start(), so that the program finds the combination taken when it first asks
  // for it. No settings file is written here, so the default shortcut applies.
  shell_.hold_shortcut_elsewhere(*shell::parse_shortcut("Alt+Space"));
  start();
  EXPECT_EQ(drive("drive_header.js")["howto"], "Wähl unten ein neues Tastenkürzel.");
}

}  // namespace
}  // namespace plappino::test
