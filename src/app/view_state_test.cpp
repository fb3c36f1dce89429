/*
 * Runs the `get_state` command through a CommandFixture and compares its JSON with written-out
 * expectations. Each test first prepares the sources of the answer by hand: recording folders,
 * history entries, the installation file, the running meeting in CoreState or the hotkey problem.
 * The region and the server address come from environment variables that are set before the
 * fixture is built. Because the region is kept for the whole process, the test for the Swiss
 * region stands outside ViewStateTest and needs a process in which nothing has asked for the
 * region before.
 */
#include "app/view_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "app/slots.h"
#include "platform/accessibility.h"
#include "recordings/meta.h"
#include "recordings/test_recordings.h"
#include "store/history.h"
#include "store/install.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;
using recordings::Meta;
using recordings::RecordingKind;
using recordings::RecordingState;

// Writes one recording folder. new_meta needs a kind and a state, so a missing one is filled with
// dictation or pending for that call and taken out again below. `edit` runs last before the folder
// is written, so it can override every member set here.
void add(const fs::path& recordings, const std::string& id, std::optional<RecordingKind> kind,
         std::optional<RecordingState> state, std::uint64_t created, const std::string& segments = "",
         const std::function<void(Meta&)>& edit = {}) {
  Meta meta = recordings::new_meta(id, kind.value_or(RecordingKind::dictation),
                                   state.value_or(RecordingState::pending));
  // Left out where the test gives none.
  meta.kind = kind;
  meta.state = state;
  meta.created_at = created;
  if (edit) edit(meta);
  const auto folder = recordings::add_recording(recordings, meta);
  // Without segments there is no segments.txt at all, and the answer then gives 0.0 seconds.
  if (!segments.empty()) store::write_file(folder / "segments.txt", segments);
}

// Gives each test a German region and a local server address, and clears the state that lives
// outside the CommandFixture: the simulated accessibility before a test, the hotkey problem after
// it.
class ViewStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VOXHAFEN_TEST_REGION", "de_DE", 1);
    ::setenv("VOXHAFEN_API", "http://127.0.0.1:9", 1);
    platform::accessibility_sim::reset();
  }
  // The hotkey problem is reached through a free function and would still stand in the next test.
  // TearDown clears it even after a failed ASSERT.
  void TearDown() override { hotkey_problem().set(std::nullopt); }
};

// Of the six recordings only three are listed as pending, the newest first: 5, 4, 3. The finished
// one, the one still recording and the running meeting are left out.
TEST_F(ViewStateTest, TheAnswerForAMeetingRunningAndDictationsWaiting) {
  CommandFixture f;
  const auto recordings = f.home_.recordings();
  // The segment lengths are added up: 1.500 + 0.250 = 1.75 seconds. An error text alone leaves
  // `failed` false.
  add(recordings, "5-00000005", RecordingKind::dictation, RecordingState::pending, 5, "0 1.500\n1 0.250\n",
      [](Meta& m) { m.error = "Keine Verbindung zum Plappino-Server."; });
  add(recordings, "4-00000004", RecordingKind::dictation, RecordingState::pending, 4, "",
      [](Meta& m) { m.failed = true; m.error = "Abgelehnt"; });
  // A recording that names neither kind nor state is still listed as a pending dictation.
  add(recordings, "3-00000003", std::nullopt, std::nullopt, 3);
  add(recordings, "2-00000002", RecordingKind::dictation, RecordingState::recording, 2);
  add(recordings, "1-00000001", RecordingKind::dictation, RecordingState::done, 1);
  add(recordings, "6-00000006", RecordingKind::meeting, RecordingState::pending, 6, "0 30.000\n");
  // Added oldest first, while the answer lists the entry of 20 before that of 10. An entry without
  // an original has no `original` member at all, not a null one.
  ASSERT_TRUE(store::add_history_entry(f.home_.data_dir(), "ohne", std::nullopt, 10));
  ASSERT_TRUE(store::add_history_entry(f.home_.data_dir(), "Sehr geehrte", std::string("hallo"), 20));
  // The guard from lock() ends with this statement. Held any longer, it would block `get_state`,
  // which takes the same lock.
  f.core_.state.lock()->meeting = RunningMeeting{recordings / "6-00000006", nullptr, 1'734'000'000'000};
  hotkey_problem().set("Diese Tastenkombination nutzt schon ein anderes Programm.");

  // The recordings path is put in as it is, so it must not contain characters that JSON would
  // escape.
  const std::string expected =
      R"({"settings":{"hotkey":"Alt+Space","language":"de","smooth":true,"tone":"auto","fixups":"",)"
      R"("ignoredWords":[],"history":true,"sounds":true,"duckMusic":true,"mic":"","archiveDays":30,"swiss":true,)"
      R"("detectMeetings":true,"domains":[],"meetingTemplate":"","snippets":[]},"settingsProblem":null,)"
      R"("history":[{"at":20,"text":"Sehr geehrte","original":"hallo"},{"at":10,"text":"ohne"}],"historyProblem":null,)"
      R"("pending":[{"id":"5-00000005","createdAt":5,"seconds":1.75,"error":"Keine Verbindung zum Plappino-Server.","failed":false},)"
      R"({"id":"4-00000004","createdAt":4,"seconds":0.0,"error":"Abgelehnt","failed":true},)"
      R"({"id":"3-00000003","createdAt":3,"seconds":0.0,"error":null,"failed":false}],)"
      R"("meetingStarted":1734000000000,"archivePath":")" +
      recordings.string() +
      R"(","quota":null,"quotaLine":null,"mayPaste":false,"autostart":false,)"
      R"("hotkeyLabel":"LABEL","hotkeyProblem":"Diese Tastenkombination nutzt schon ein anderes Programm.",)"
      R"("hotkeyImpossible":false,"defaultHotkey":"Alt+Space","isMac":false,"version":"1.3.4",)"
      R"("swiss":{"region":false,"offered":false,"available":false,"shown":false,"only":false},)"
      R"("review":{"firstOkAt":0,"ok":0,"lastErrorAt":0,"lastOk":false},"teamSnippets":[],"whiteLabel":false,"desktopNotices":[]})";
  std::string actual = f.result("get_state").dump();
  const std::string label = Json::parse(actual)["hotkeyLabel"];
  std::string with_label = expected;
  // The label is taken from the answer itself, so the test checks that there is one, not how it
  // reads. The search is case-sensitive: it passes over the key `hotkeyLabel` and stops at the
  // value after it.
  with_label.replace(with_label.find("LABEL"), 5, label);
  EXPECT_FALSE(label.empty());
  // Compared as text and not as parsed JSON, so the order of the members and the form of numbers
  // such as 0.0 count too.
  EXPECT_EQ(actual, with_label);
}

// The region is worked out once per process; this test asks it first.
TEST(ViewStateSwissTest, TheSwissOfferCountsOnlyForTheInstallationOfThisServer) {
  ::setenv("VOXHAFEN_TEST_REGION", "de_CH", 1);
  ::setenv("VOXHAFEN_API", "http://127.0.0.1:9", 1);
  CommandFixture f;
  struct Case {
    const char* what;
    std::optional<store::Install> install;
    Json swiss;
  };
  // `server` is where the installation was registered; only a record for the address in
  // VOXHAFEN_API lets the offer count.
  const auto install = [](std::string server, bool offered, std::optional<std::string> swiss) {
    store::Install record{.install_id = "i", .token = "t", .server = std::move(server)};
    record.swiss_offered = offered;
    record.swiss = std::move(swiss);
    return record;
  };
  // `region` stays true in each row, since it does not depend on the installation. `available`
  // needs an offer and a Swiss address that is not blank, while `shown` is already true with the
  // offer alone.
  const std::vector<Case> cases = {
      {"no installation", std::nullopt,
       {{"region", true}, {"offered", false}, {"available", false}, {"shown", false}, {"only", false}}},
      {"offered and available here", install("http://127.0.0.1:9", true, "https://ch.plappino.de"),
       {{"region", true}, {"offered", true}, {"available", true}, {"shown", true}, {"only", false}}},
      {"a blank Swiss address", install("http://127.0.0.1:9", true, "  "),
       {{"region", true}, {"offered", true}, {"available", false}, {"shown", true}, {"only", false}}},
      {"registered at another server", install("https://api.plappino.de", true, "https://ch.plappino.de"),
       {{"region", true}, {"offered", false}, {"available", false}, {"shown", false}, {"only", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Each case starts without the record of the one before. The overload with an error code does
    // not throw, and the first round may find nothing to remove.
    fs::remove(store::store_file(f.core_.store.files, f.core_.store.name), ignored);
    if (c.install) {
      ASSERT_TRUE(store::write_install_file(f.core_.store.files, f.core_.store.name, *c.install));
    }
    EXPECT_EQ(f.result("get_state")["swiss"], c.swiss);
  }
}

// A history.json that is there but cannot be read lists nothing, and the
// window says why rather than that nothing was dictated.
TEST_F(ViewStateTest, AHistoryThatCannotBeReadIsNamedAsSuch) {
  CommandFixture f;
  // This makes history.json itself a folder, so reading it as a file fails even for root, which
  // changed file permissions would not ensure.
  fs::create_directories(f.home_.data_dir() / "history.json" / "inside");
  const Json state = f.result("get_state");
  // The list stays an array even when reading fails; only `historyProblem` tells this apart from
  // an empty history.
  EXPECT_EQ(state["history"], Json::array());
  EXPECT_EQ(state["historyProblem"], "Der Verlauf lässt sich nicht lesen (an seiner Stelle liegt ein Ordner).");
}

}  // namespace
}  // namespace plappino::app
