// The account answer against the fake server: the tray's minutes line, the
// main window told, and recordings that waited for minutes made due.
#include "app/account.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/slots.h"
#include "recordings/recordings_store.h"
#include "recordings/test_recordings.h"
#include "support/fake_server.h"

namespace plappino::app {
namespace {

using test::json_answer;

// Recordings are matched by this error text: one stored with it gets its next try set to 0 when
// minutes come back, while one with the connection error keeps its time.
constexpr std::string_view kWaiting = "Kontingent aufgebraucht. Wird nachgeholt, sobald wieder Minuten da sind.";

// Kept as a base so that it is built before AppTest: bases are constructed in the order they are
// listed, and AppTest's constructor already needs server.base(). As a member of the fixture the
// server would not exist yet at that point.
struct WithServer {
  test::FakeServer server;
};

class AccountTest : public WithServer, public AppTest {
 protected:
  AccountTest() : AppTest({}, server.base()) {
    quota_item = shell::MenuItem::normal("quota", "Kontingent wird geladen …", false);
    auto tray = core_->tray.lock();
    // The tray and the fixture share one item, so a label that the app sets through the tray can
    // be read back from quota_item.
    tray->quota = quota_item;
    tray->icon = TrayIcon::idle;
  }

  // The answer has to be in place before the refresh starts. Runtime and main thread are both
  // drained before returning, so a test can check label, events and state straight after the call.
  void refresh_with(std::string body) {
    server.answer("GET", "/v1/me", json_answer(200, std::move(body)));
    refresh_account(app);
    runtime.run_pending();
    settle_main();
  }

  // The next try is far from 0, so a recording made due can be told from one left alone. An empty
  // error leaves the meta without one.
  std::filesystem::path add_recording(std::string id, recordings::RecordingState state, std::string_view error,
                                      bool failed = false) {
    recordings::Meta meta = recordings::new_meta(id, recordings::RecordingKind::dictation, state);
    meta.created_at = 1'700'000'000'000;
    meta.next_try = 1'800'000'000'000;
    if (!error.empty()) meta.error = std::string(error);
    meta.failed = failed;
    return recordings::add_recording(store::recordings_dir(), meta);
  }
  // Reads the meta anew at each call, so it shows what the app has stored by then. The folder must
  // hold a readable meta, as the result is dereferenced at once.
  std::uint64_t next_try(const std::filesystem::path& folder) { return recordings::read_meta(folder)->next_try; }

  std::shared_ptr<shell::MenuItem> quota_item;
};

TEST_F(AccountTest, TheFirstAnswerRelabelsTheMinutesAndTellsTheMainWindow) {
  const auto waiting = add_recording("1700000000000-00000001", recordings::RecordingState::pending, kWaiting);
  refresh_with(R"({"usedSeconds":3600,"limitSeconds":3600})");
  // 3600 of 3600 seconds are used, which leaves 0 of 60 minutes.
  EXPECT_EQ(quota_item->text(), "Noch 0 von 60 Minuten diesen Monat");
  EXPECT_EQ(events("main", "changed").size(), 1u);
  ASSERT_NE(core_->state.lock()->account, nullptr);
  EXPECT_EQ(core_->state.lock()->account->me.quota, (server::Quota{3600, 3600}));
  EXPECT_EQ(next_try(waiting), 1'800'000'000'000u) << "still used up";
  EXPECT_FALSE(core_->wake->try_take());
}

// The fixture first sees an answer with nothing left, then one with minutes. It is this change
// that makes recordings due, and each recording in between differs from the waiting ones in one
// point: failed, claimed, done, or another error.
TEST_F(AccountTest, MinutesBackMakeOnlyTheWaitingRecordingsDueAndWakeTheWorkerOnce) {
  using enum recordings::RecordingState;
  refresh_with(R"({"usedSeconds":600,"limitSeconds":600})");
  const auto waiting1 = add_recording("1700000000001-00000001", pending, kWaiting);
  // A recording still in this state counts as waiting too, not just a pending one.
  const auto waiting2 = add_recording("1700000000002-00000001", recording, kWaiting);
  const auto failed = add_recording("1700000000003-00000001", pending, kWaiting, true);
  const auto claimed = add_recording("1700000000004-00000001", pending, kWaiting);
  const auto finished = add_recording("1700000000005-00000001", done, kWaiting);
  const auto other = add_recording("1700000000006-00000001", pending, "Keine Verbindung zum Server.");
  // Its file says it waits for a connection, the record the disk had no
  // room for that it waits for minutes.
  const auto kept = add_recording("1700000000007-00000001", pending, "Keine Verbindung zum Server.");
  recordings::Meta kept_meta = *recordings::read_meta(kept);
  // Only the record in memory gets the waiting text and the 3 attempts; the file keeps the
  // connection error. If the app went by the file alone, this recording would stay untouched.
  kept_meta.error = std::string(kWaiting);
  kept_meta.attempts = 3;
  recordings::keep_as_unsaved(kept, kept_meta);
  // Claimed before the refresh, so the app finds the recording held by someone else and must leave
  // its meta alone.
  ASSERT_TRUE(claim_recording(*core_, "1700000000004-00000001"));

  // Without limitSeconds the quota has no limit, so minutes are available again.
  refresh_with(R"({"usedSeconds":10})");
  EXPECT_EQ(quota_item->text(), "Unbegrenzt diktieren");
  EXPECT_EQ(next_try(waiting1), 0u);
  EXPECT_EQ(next_try(waiting2), 0u);
  for (const auto& untouched : {failed, claimed, finished, other}) EXPECT_EQ(next_try(untouched), 1'800'000'000'000u);
  EXPECT_EQ(next_try(kept), 0u);
  // The 3 was set only in the unsaved record. Reading it back while no unsaved record is left
  // shows that this record, and not the older file, was written to disk.
  EXPECT_EQ(recordings::read_meta(kept)->attempts, 3u);
  EXPECT_FALSE(recordings::unsaved_meta(kept));
  // Three recordings became due, yet a single wake is stored: the first try_take uses it up and
  // the second finds nothing.
  EXPECT_TRUE(core_->wake->try_take());
  EXPECT_FALSE(core_->wake->try_take()) << "one wake";
  EXPECT_TRUE(core_->busy.is_claimed("1700000000004-00000001")) << "the other holder keeps its claim";
  EXPECT_FALSE(core_->busy.is_claimed("1700000000001-00000001"));
  // The events add up over the test: one for each of the two refreshes so far.
  EXPECT_EQ(events("main", "changed").size(), 2u);

  refresh_with(R"({"usedSeconds":20})");
  EXPECT_FALSE(core_->wake->try_take()) << "minutes were available before";
}

TEST_F(AccountTest, AMinutesOnlyAnswerKeepsTheOtherDetails) {
  refresh_with(R"({"usedSeconds":60,"limitSeconds":600,"askReview":true,"reviewUrl":"https://r.example/x"})");
  // Only the quota is replaced. 120 of 600 seconds used leaves 480, shown as 8 of 10 minutes, and
  // the review from the full answer stays.
  apply_minutes(app, server::Quota{120, 600});
  settle_main();
  const auto stored = core_->state.lock()->account;
  EXPECT_EQ(stored->me.quota, (server::Quota{120, 600}));
  ASSERT_TRUE(stored->me.review);
  EXPECT_EQ(stored->me.review->url, "https://r.example/x");
  EXPECT_EQ(quota_item->text(), "Noch 8 von 10 Minuten diesen Monat");
}

TEST_F(AccountTest, AFailedRefreshChangesNothing) {
  server.answer("GET", "/v1/me", json_answer(500, "{}"));
  refresh_account(app);
  runtime.run_pending();
  settle_main();
  // Still the label from the fixture's constructor: a 500 answer touches neither the tray nor the
  // state.
  EXPECT_EQ(quota_item->text(), "Kontingent wird geladen …");
  EXPECT_EQ(core_->state.lock()->account, nullptr);
  EXPECT_TRUE(events("main", "changed").empty());
}

TEST(QuotaLineTest, RemainingMinutesRoundUpAndOddNumbersCountAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    server::Quota quota;
    std::string_view line;
  };
  // 3541 of 3600 seconds used leaves 59, shown as 1 minute, but half a second left shows 0. Use
  // beyond the limit leaves 0; negative or NaN use counts as none. A limit that is negative, NaN
  // or infinite counts as 0, which differs from no limit at all. A huge finite limit stops at the
  // largest 64-bit number.
  const Case cases[] = {
      {{3599.5, 3600}, "Noch 0 von 60 Minuten diesen Monat"},
      {{3540, 3600}, "Noch 1 von 60 Minuten diesen Monat"},
      {{3541, 3600}, "Noch 1 von 60 Minuten diesen Monat"},
      {{9000, 3600}, "Noch 0 von 60 Minuten diesen Monat"},
      {{0, 3600}, "Noch 60 von 60 Minuten diesen Monat"},
      {{-120, 3600}, "Noch 60 von 60 Minuten diesen Monat"},
      {{nan, 3600}, "Noch 60 von 60 Minuten diesen Monat"},
      {{10, -60}, "Noch 0 von 0 Minuten diesen Monat"},
      {{10, nan}, "Noch 0 von 0 Minuten diesen Monat"},
      {{10, inf}, "Noch 0 von 0 Minuten diesen Monat"},
      {{10, 1e300}, "Noch 18446744073709551615 von 18446744073709551615 Minuten diesen Monat"},
      {{10, std::nullopt}, "Unbegrenzt diktieren"},
  };
  for (const auto& c : cases) EXPECT_EQ(quota_line(c.quota), c.line) << c.quota.used_seconds;
}

TEST(TeamTest, TheTeamRuleAndTemplateAreKeptWithTheTime) {
  struct Case {
    std::string_view team;
    std::optional<server::Setting> setting;
    std::optional<std::string> meeting_template;
  };
  // An invited team's rule is not kept, nor is one with an unknown "to". A template that is not a
  // text is dropped, while an empty text is kept as such and differs from none.
  const Case cases[] = {
      {R"({"active":true,"protocol":{"to":"all"},"meetingTemplate":"kurz"})", server::Setting{"all", std::nullopt}, "kurz"},
      {R"({"active":true,"invited":true,"protocol":{"to":"all"}})", std::nullopt, std::nullopt},
      {R"({"active":true,"protocol":{"to":"company","domain":"firma.de"},"meetingTemplate":""})", server::Setting{"company", "firma.de"}, ""},
      {R"({"active":true,"protocol":{"to":"everyone"},"meetingTemplate":7})", std::nullopt, std::nullopt},
      {R"(null)", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json team = *parse_strict(c.team);
    set_team(&team, 42);
    const auto kept = team_setting().copy();
    ASSERT_TRUE(kept);
    // The time is stored in every case, even when neither rule nor template is kept.
    EXPECT_EQ(kept->at_ms, 42u);
    EXPECT_EQ(kept->setting, c.setting) << c.team;
    EXPECT_EQ(team_template().copy(), c.meeting_template) << c.team;
  }
  // A null pointer is taken like a JSON null: an entry remains, without rule or template.
  set_team(nullptr, 43);
  EXPECT_EQ(team_setting().copy()->setting, std::nullopt);
  EXPECT_EQ(team_template().copy(), std::nullopt);
}

}  // namespace
}  // namespace plappino::app
