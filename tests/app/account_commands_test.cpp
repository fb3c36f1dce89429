// The account card's commands, called through the shell as the page calls
// them, and the team's rule, against the fake server.
#include "app/account_commands.h"

#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "app/account.h"
#include "app/app_test_support.h"
#include "app/dispatcher.h"
#include "app/slots.h"
#include "app/team_settings.h"
#include "recordings/meta.h"
#include "recordings/recordings_store.h"
#include "recordings/test_recordings.h"
#include "store/install.h"
#include "support/fake_account.h"
#include "support/fake_server.h"

namespace plappino::app {
namespace {

using test::FakeAnswer;
using test::json_answer;

// The tests compare these texts exactly, so a change of wording in the commands has to be made
// here too.
constexpr std::string_view kConnection = "Keine Verbindung zum Plappino-Server.";
constexpr std::string_view kNotYet = "Das kann der Server noch nicht.";

// Holds the server in a base class of its own. Bases are built in the order they are listed, so
// the server already runs when AppTest's constructor receives its address, and it is destroyed
// only after AppTest.
struct WithServer {
  test::FakeServer server;
};

// Connects the shell's command handler to handle_invoke, so that tests go through the same entry
// as the page. The list of bases must keep WithServer first.
class AccountCommandsTest : public WithServer, public AppTest {
 protected:
  AccountCommandsTest() : AppTest({}, server.base()) {
    // The team slot is reached through a free function and outlives the fixture; it is emptied
    // here and in the destructor so that no test sees another's rule.
    team_setting().set(std::nullopt);
    shell_.set_command_handler([this](const shell::CommandCall& call, shell::Responder responder) {
      return handle_invoke(app, call, std::move(responder));
    });
  }
  ~AccountCommandsTest() override { team_setting().set(std::nullopt); }

  // The answer of the command called through the shell as the page calls
  // it, or "ERROR: <text>" for a failure, so that a test compares one value;
  // queued tasks (the account refresh) run before it is read.
  Json call(std::string_view name, const Json& args = Json::object()) {
    std::promise<shell::CommandAnswer> answered;
    auto answer = answered.get_future();
    shell_.invoke("main", std::string(name), std::make_shared<const Json>(args),
                  [&answered](shell::CommandAnswer a) { answered.set_value(std::move(a)); });
    // The main loop is settled on both sides of the runtime's pending work, because a command may
    // pass from one to the other and back before it answers.
    settle_main();
    runtime.run_pending();
    settle_main();
    // Waiting zero seconds only looks whether the answer is there. A command that never answers
    // then fails the comparison instead of blocking the test run.
    if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return "UNANSWERED";
    const auto got = answer.get();
    // A successful body is JSON, a failed one plain text, hence the prefix instead of a parse.
    return got.ok ? Json::parse(got.body) : Json("ERROR: " + got.body);
  }

  store::Install sign_in_locally(std::optional<std::string> email, std::optional<std::string> relogin = {}) {
    store::Install install{.install_id = "install-9", .token = "token-9", .server = server.base(),
                           .email = std::move(email), .relogin = std::move(relogin)};
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has one to
    // return.
    EXPECT_TRUE(store::store_install(core_->store, install));
    return install;
  }
  std::optional<store::Install> stored() { return store::load_install(core_->store); }

  // Adds a pending recording whose next try lies 100'000'000'000 ms, more than three years, after
  // its creation. A next_try of 0 read later can therefore only come from the command under test.
  std::filesystem::path held_recording() {
    recordings::Meta meta = recordings::new_meta("1700000000000-0000000a", recordings::RecordingKind::dictation,
                                                 recordings::RecordingState::pending);
    meta.created_at = 1'700'000'000'000;
    meta.next_try = 1'800'000'000'000;
    meta.error = "Bitte melde dich unter Konto neu an, damit dein Abo weiter gilt.";
    return recordings::add_recording(store::recordings_dir(), meta);
  }

  // The view when no account is known. Values that are absent appear as null, not as missing keys,
  // and the comparison covers the whole object.
  static Json empty_view() {
    return Json::parse(R"({"available":false,"email":null,"relogin":null,"google":false,"microsoft":false,"team":null})");
  }
};

TEST_F(AccountCommandsTest, FailedRequestsAnswerTheirTexts) {
  struct Command {
    std::string name;
    std::string method;
    std::string path;
    Json args;
  };
  // The arguments only need the right shape, because the server's answer is fixed for each call.
  const std::vector<Command> commands = {
      {"account_state", "GET", "/v1/account", Json::object()},
      {"account_login", "POST", "/v1/account/login", {{"email", "anna@beispiel.de"}}},
      {"account_verify", "POST", "/v1/account/verify", {{"requestId", "r"}, {"code", "1"}}},
      {"account_logout", "POST", "/v1/account/logout", Json::object()},
      {"account_delete", "DELETE", "/v1/account", Json::object()},
      {"refresh_quota", "GET", "/v1/me", Json::object()},
  };
  struct Kind {
    std::string name;
    FakeAnswer answer;
    Json expected;  // the same for every command but where noted
  };
  // A message from the server reaches the page word for word. A 200 whose body is not JSON is
  // treated like a lost connection.
  const std::vector<Kind> kinds = {
      {"0 quota used up", json_answer(402, R"({"message":"Minuten aufgebraucht."})"), "ERROR: Minuten aufgebraucht."},
      {"1 server error", json_answer(503, R"({"message":"Gleich wieder da."})"), "ERROR: Gleich wieder da."},
      {"1 no JSON", json_answer(200, ""), "ERROR: " + std::string(kConnection)},
      {"2 not supported", json_answer(404, "{}"), "ERROR: " + std::string(kNotYet)},
      {"4 refused", json_answer(422, R"({"message":"Geht so nicht."})"), "ERROR: Geht so nicht."},
  };
  sign_in_locally("anna@beispiel.de");
  for (const auto& command : commands) {
    for (const auto& kind : kinds) {
      server.answer(command.method, command.path, kind.answer);
      Json expected = kind.expected;
      // For this one command a 404 is no failure: it means a server without accounts, shown as the
      // empty view.
      if (command.name == "account_state" && kind.answer.status == 404) expected = empty_view();
      EXPECT_EQ(call(command.name, command.args), expected) << command.name << ", kind " << kind.name;
      // Checked after each call, so a failed logout or deletion is also shown to keep the address.
      EXPECT_EQ(stored()->email, "anna@beispiel.de") << "nothing local changes: " << command.name;
    }
  }
  EXPECT_FALSE(team_setting().copy()) << "no account answer reached the team slot";
}

TEST_F(AccountCommandsTest, LoginAnswersTheRequestIdAsItCame) {
  struct Case {
    std::string answer;
    Json expected;
  };
  // Any string will do as request id, even an empty one; a number, a missing key or a body that is
  // no object gives the retry text.
  const std::vector<Case> cases = {
      {R"({"requestId":"r-17"})", "r-17"},
      {R"({"requestId":""})", ""},
      {R"({"requestId":17})", "ERROR: Bitte nochmal versuchen."},
      {R"({})", "ERROR: Bitte nochmal versuchen."},
      {R"(["r-17"])", "ERROR: Bitte nochmal versuchen."},
  };
  for (const auto& c : cases) {
    server.answer("POST", "/v1/account/login", json_answer(200, c.answer));
    EXPECT_EQ(call("account_login", {{"email", " Anna@Beispiel.DE "}}), c.expected) << c.answer;
  }
  // The first recorded request stands for all, as each call sends the same address. Its spaces and
  // capitals must survive.
  EXPECT_EQ(server.requests_to("POST", "/v1/account/login").at(0).body, R"({"email":" Anna@Beispiel.DE "})")
      << "the address goes out unchanged";
}

TEST_F(AccountCommandsTest, AServerWithoutAccountsGivesTheEmptyViewAndStoresNothing) {
  server.answer("GET", "/v1/account", json_answer(404, "{}"));
  EXPECT_EQ(call("account_state"), empty_view());
  EXPECT_FALSE(team_setting().copy());
  // Nothing was signed in beforehand, so an installation found here was created by the call
  // itself.
  const auto install = stored();
  ASSERT_TRUE(install) << "the request registered the installation";
  EXPECT_FALSE(install->email);
}

// Starts with no address but a remembered relogin. An account answer with an address must store
// it, clear the relogin, release held recordings and fill the team slots.
TEST_F(AccountCommandsTest, AnAddressAfterAForgottenSignInIsStoredAndHeldRecordingsGoAtOnce) {
  test::FakeAccount account(server);
  account.set_email("anna@beispiel.de");
  sign_in_locally(std::nullopt, "alt@beispiel.de");
  const auto held = held_recording();

  const Json view = call("account_state");
  EXPECT_EQ(view["email"], "anna@beispiel.de");
  EXPECT_EQ(view["relogin"], nullptr);
  EXPECT_EQ(view["available"], true);
  // Objects of plain nlohmann::json are sorted by key, so the order of the team's keys does not
  // matter here.
  EXPECT_EQ(nlohmann::json(view["team"]), nlohmann::json(test::FakeAccount::company_team()));
  EXPECT_EQ(stored()->email, "anna@beispiel.de");
  EXPECT_FALSE(stored()->relogin);
  EXPECT_EQ(recordings::read_meta(held)->next_try, 0u);
  // Taking the wake signal also uses it up, so the check at the end sees only what the second call
  // did.
  EXPECT_TRUE(core_->wake->try_take());

  const auto team = team_setting().copy();
  ASSERT_TRUE(team);
  // Exact equality works only because the test's clock stands still between the call and this
  // line.
  EXPECT_EQ(team->at_ms, now_ms());
  EXPECT_EQ(team->setting, (server::Setting{"company", "sonnenhof.de"}));
  EXPECT_EQ(team_template().copy(), "standard");

  // Signed in already: the next answer sends nothing again.
  EXPECT_EQ(call("account_state")["email"], "anna@beispiel.de");
  EXPECT_FALSE(core_->wake->try_take());
}

TEST_F(AccountCommandsTest, AnAnswerWithoutAddressClearsItAndShowsTheLocalRelogin) {
  sign_in_locally("anna@beispiel.de", "alt@beispiel.de");
  // Two of these fields must not get through: `available` is false here but true in the view, and
  // the relogin differs from the stored one.
  server.answer("GET", "/v1/account",
                json_answer(200, R"({"available":false,"relogin":"server@beispiel.de","google":true,"team":null})"));
  const Json view = call("account_state");
  EXPECT_EQ(view["available"], true);
  EXPECT_EQ(view["email"], nullptr);
  EXPECT_EQ(view["relogin"], "alt@beispiel.de") << "the server's own relogin is never shown";
  EXPECT_EQ(view["google"], true);
  EXPECT_FALSE(stored()->email);
  EXPECT_EQ(stored()->relogin, "alt@beispiel.de");
  // Losing the address releases no recordings, so nothing is woken.
  EXPECT_FALSE(core_->wake->try_take());
  // A filled slot without a setting records that the server was asked and gave no rule; an empty
  // slot means there was no such answer.
  ASSERT_TRUE(team_setting().copy());
  EXPECT_FALSE(team_setting().copy()->setting);

  server.answer("GET", "/v1/account", json_answer(200, R"({"email":7})"));
  EXPECT_EQ(call("account_state")["available"], true) << "an unreadable account is the empty view, available";
}

// Walks through one sign-in and sign-out in order; each step builds on the installation the
// previous one left stored.
TEST_F(AccountCommandsTest, CodeSignInThenSignOut) {
  test::FakeAccount account(server);
  EXPECT_EQ(call("account_login", {{"email", "anna@beispiel.de"}}), test::kFakeRequestId);
  EXPECT_EQ(call("account_verify", {{"requestId", test::kFakeRequestId}, {"code", "000000"}}),
            "ERROR: Der Code stimmt nicht.");
  EXPECT_FALSE(stored()->email);

  const Json view = call("account_verify", {{"requestId", test::kFakeRequestId}, {"code", test::kFakeCode}});
  EXPECT_EQ(view["email"], "anna@beispiel.de");
  EXPECT_EQ(stored()->email, "anna@beispiel.de");
  EXPECT_EQ(server.count("GET", "/v1/me"), 1u) << "the person's state is refreshed";

  // The code was taken, but the account could not be read afterwards.
  server.answer("GET", "/v1/account", json_answer(500, R"({"message":"Später."})"));
  // The code itself is accepted again; the error comes from reading the account, which follows it.
  EXPECT_EQ(call("account_verify", {{"requestId", test::kFakeRequestId}, {"code", test::kFakeCode}}),
            "ERROR: Später.");

  server.answer("POST", "/v1/account/logout", json_answer(403, R"({"message":"Nicht erlaubt."})"));
  EXPECT_EQ(call("account_logout"), "ERROR: Nicht erlaubt.");
  EXPECT_EQ(stored()->email, "anna@beispiel.de") << "a refused logout keeps the address";

  // Puts a relogin beside the address, so that the logout can be seen to leave it alone.
  auto relogin = *stored();
  relogin.relogin = "alt@beispiel.de";
  ASSERT_TRUE(store::store_install(core_->store, relogin));
  server.answer("POST", "/v1/account/logout", json_answer(200, "{}"));
  EXPECT_EQ(call("account_logout"), nullptr);
  EXPECT_FALSE(stored()->email);
  EXPECT_EQ(stored()->relogin, "alt@beispiel.de") << "logout clears only the address";
  EXPECT_EQ(stored()->install_id, relogin.install_id);
  // One refresh came from the first accepted code and one from the accepted logout. The wrong
  // code, the failed account read and the refused logout added none.
  EXPECT_EQ(server.count("GET", "/v1/me"), 2u);
}

TEST_F(AccountCommandsTest, DeletionClearsTheAddress) {
  test::FakeAccount account(server);
  sign_in_locally("anna@beispiel.de");
  EXPECT_EQ(call("account_delete"), nullptr);
  EXPECT_FALSE(stored()->email);
  EXPECT_EQ(server.count("DELETE", "/v1/account"), 1u);
}

TEST_F(AccountCommandsTest, RefreshQuotaAnswersTheLineAndAppliesIt) {
  server.answer("GET", "/v1/me", json_answer(200, R"({"usedSeconds":600,"limitSeconds":3600})"));
  // 3600 - 600 leaves 3000 seconds, which is 50 minutes of 60. Without limitSeconds the line says
  // unlimited.
  EXPECT_EQ(call("refresh_quota"), "Noch 50 von 60 Minuten diesen Monat");
  // ASSERT, because the next line follows the pointer.
  ASSERT_NE(core_->state.lock()->account, nullptr);
  EXPECT_EQ(core_->state.lock()->account->me.quota, (server::Quota{600, 3600}));
  server.answer("GET", "/v1/me", json_answer(200, R"({"usedSeconds":600})"));
  EXPECT_EQ(call("refresh_quota"), "Unbegrenzt diktieren");
}

// Follows one slot through time: an answer holds for 600'000 ms, a failure for 120'000 ms. The
// request count after a fetch shows whether the server was asked or the slot used.
TEST_F(AccountCommandsTest, TeamRuleIsAskedAtMostEveryTenMinutes) {
  test::FakeAccount account(server);
  account.set_email("anna@beispiel.de");
  sign_in_locally("anna@beispiel.de");
  const std::uint64_t t0 = 1'700'000'000'000;
  const server::Setting company{"company", "sonnenhof.de"};

  // The first fetch finds an empty slot and asks. One millisecond before the ten minutes are over,
  // the same answer is still used.
  EXPECT_EQ(fetch_team_settings(app, t0), company);
  EXPECT_EQ(fetch_team_settings(app, t0 + 599'999), company);
  EXPECT_EQ(server.count("GET", "/v1/account"), 1u);

  // The server fails: the old rule holds, and the next look comes 120 s later.
  server.answer("GET", "/v1/account", json_answer(500, "{}"));
  EXPECT_EQ(fetch_team_settings(app, t0 + 600'000), company);
  EXPECT_EQ(server.count("GET", "/v1/account"), 2u);
  EXPECT_EQ(fetch_team_settings(app, t0 + 719'999), company);
  EXPECT_EQ(server.count("GET", "/v1/account"), 2u);
  // This look fails as well, since the server still answers 500, so the next is due at t0 +
  // 840'000.
  EXPECT_EQ(fetch_team_settings(app, t0 + 720'000), company);
  EXPECT_EQ(server.count("GET", "/v1/account"), 3u);

  // An invited team shares nothing.
  Json invited = test::FakeAccount::company_team();
  invited["invited"] = true;
  server.handle("GET", "/v1/account", [&](const test::RecordedRequest&) {
    return json_answer(200, Json{{"email", "anna@beispiel.de"}, {"team", invited}}.dump());
  });
  EXPECT_EQ(fetch_team_settings(app, t0 + 840'000), std::nullopt);

  // A time before the slot's counts as fresh.
  EXPECT_EQ(fetch_team_settings(app, t0), std::nullopt);
  // The four requests came at t0 and at 600'000, 720'000 and 840'000 ms after it. The last fetch,
  // with a time before the slot's, added none; an unsigned difference would have wrapped to a huge
  // age.
  EXPECT_EQ(server.count("GET", "/v1/account"), 4u);
}

TEST_F(AccountCommandsTest, TeamRuleWhileSignedOutAsksNothing) {
  test::FakeAccount account(server);
  // Both slots start with old values, so the test shows them being cleared and not merely left
  // empty.
  team_setting().set(TeamSetting{1, server::Setting{"all", std::nullopt}});
  team_template().set("alt");
  sign_in_locally(std::nullopt);
  const std::uint64_t now = 1'700'000'000'000;
  EXPECT_EQ(fetch_team_settings(app, now), std::nullopt);
  EXPECT_EQ(server.count("GET", "/v1/account"), 0u);
  const auto slot = team_setting().copy();
  ASSERT_TRUE(slot);
  // The slot is stamped even though no request was made.
  EXPECT_EQ(slot->at_ms, now);
  EXPECT_FALSE(slot->setting);
  EXPECT_FALSE(team_template().copy());
}

// The change is judged against the `previous` argument, so each row picks its own old rule,
// whatever the slot holds from the row before.
TEST_F(AccountCommandsTest, TeamRefreshTellsTheMainWindowOnlyOnAChange) {
  test::FakeAccount account(server);
  account.set_email("anna@beispiel.de");
  sign_in_locally("anna@beispiel.de");
  struct Case {
    std::string name;
    Json protocol;  // the team's rule on the server
    std::optional<server::Setting> previous;
    bool changed;
  };
  // Rules are compared exactly: a domain that appears or differs only in case is a change, and so
  // is a rule that comes or goes.
  const std::vector<Case> cases = {
      {"both absent", nullptr, std::nullopt, false},
      {"domain came", {{"to", "company"}, {"domain", "a.de"}}, server::Setting{"company", std::nullopt}, true},
      {"the same", {{"to", "company"}, {"domain", "a.de"}}, server::Setting{"company", "a.de"}, false},
      {"domain in other case", {{"to", "company"}, {"domain", "A.de"}}, server::Setting{"company", "a.de"}, true},
      {"rule went", nullptr, server::Setting{"all", std::nullopt}, true},
      {"rule came", {{"to", "all"}}, std::nullopt, true},
  };
  std::uint64_t now = 1'700'000'000'000;
  for (const auto& c : cases) {
    Json team = test::FakeAccount::company_team();
    team["protocol"] = c.protocol;
    account.set_team(team);
    // Events of the previous row would otherwise be counted again.
    shell_.clear_emitted();
    // Ten minutes on, the slot from the previous row has run out and the server is asked again.
    now += 600'000;
    refresh_team_settings(app, now, c.previous);
    runtime.run_pending();
    settle_main();
    EXPECT_EQ(events("main", "changed").size(), c.changed ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace plappino::app
