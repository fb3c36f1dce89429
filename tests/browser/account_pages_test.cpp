// The account tab of the real program in the browser, against the fake
// server's account paths; the test plays the person's browser on the
// program's loopback callbacks.
#include <httplib.h>

#include "browser/hostile_text.h"
#include "browser/program_pages.h"
#include "platform/open_command.h"
#include "server/loopback.h"
#include "support/fake_account.h"

namespace plappino::test {
namespace {

// Drives the real program's account tab with a browser script while the test changes the fake
// server between the script's named steps. The fixture points both sign-in providers at the fake
// server and records addresses to open instead of opening them. The test then plays the returning
// browser itself by calling the program's loopback address. The script gathers what it saw into
// one JSON object, and the checks run on that object and on the recorded requests after it has
// finished.
class AccountPagesTest : public ProgramPagesTest {
 protected:
  // Runs before the program starts, so no sign-in can reach a real provider or open a real browser
  // window.
  AccountPagesTest() {
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
    for (auto provider : {server::SignInProvider::Google, server::SignInProvider::Microsoft})
      server::set_sign_in_prefix(provider, account_.provider_prefix());
  }
  // The recording switch is shared by the whole process, so it is turned off again for whatever
  // test runs next.
  ~AccountPagesTest() override {
    platform::open_sim::record_only(false);
    platform::open_sim::reset();
  }

  // Plays the browser coming back to the latest sign-in with `provider`
  // with `query` ("grant=…" or "fehler=…").
  void come_back(std::string_view provider, const std::string& query) {
    const auto callback = account_.callback(provider);
    ASSERT_TRUE(callback) << "no sign-in started with " << provider;
    const auto slash = callback->find('/', std::string_view("http://").size());
    httplib::Client browser(callback->substr(0, slash));
    browser.set_read_timeout(20, 0);
    // The query is joined with an ampersand, so the callback address must already contain a
    // question mark.
    const auto answer = browser.Get(callback->substr(slash) + "&" + query);
    ASSERT_TRUE(answer) << "the callback did not answer";
    EXPECT_EQ(answer->status, 200);
  }
  // Waits until the program started its `n`-th sign-in with `provider`.
  void started(std::string_view provider, std::size_t n) {
    const std::string path = "/v1/account/" + std::string(provider) + "/start";
    // Waits for exactly n requests, so one click that starts two sign-ins can overshoot the count
    // and fail here.
    EXPECT_TRUE(test_support::eventually([&] { return server_.count("POST", path) == n; })) << path;
  }

  FakeAccount& account_ = *new FakeAccount(server_);
};

TEST_F(AccountPagesTest, SignInStepsProvidersSignOutDeletionAndServerStates) {
  Json team = FakeAccount::company_team();
  // The team name carries hostile text, which the page has to show as plain text in each of the
  // team states.
  team["name"] = std::string(kHostile);
  team["role"] = "owner";
  account_.set_team(team);
  // Has to be written before the program starts: the address under relogin is what the page shows
  // and fills in for signing in again.
  write_data_file("install.json", Json{{"installId", "install-7"},
                                       {"token", "token-7"},
                                       {"server", server_.base()},
                                       {"relogin", "alt" + std::string(kHostile) + "@beispiel.de"}});
  start();

  // The script runs alongside the test from here on; the steps below are its meeting points with
  // the server's state.
  auto run = drive_async("drive_account.js");
  // Gives the steps team-member, team-admin and team-invited; the last is a member with the
  // invited flag set, and the flag decides the name.
  for (const auto& [role, invited] : {std::pair{"member", false}, {"admin", false}, {"member", true}}) {
    at_step(std::string("team-") + (invited ? "invited" : role), [&] {
      // Changes a copy, so each case starts from the same team and keeps the hostile name.
      Json changed = team;
      changed["role"] = role;
      changed["invited"] = invited;
      account_.set_team(changed);
    });
  }
  // The first two clicks: Google fails after Microsoft was clicked.
  at_step("google-1", [&] { started("google", 1); });
  at_step("microsoft-1", [&] {
    // Waiting for Microsoft's start first makes Google's click the overtaken one before its
    // failure arrives; the other way round, the failure would belong to the current click.
    started("microsoft", 1);
    come_back("google", "fehler=abgebrochen");
  });
  at_step("microsoft-1-grant", [&] { come_back("microsoft", "grant=" + std::string(kFakeGrant)); });
  // The second two: Google succeeds after Microsoft was clicked.
  at_step("google-2", [&] { started("google", 2); });
  at_step("microsoft-2", [&] { started("microsoft", 2); });
  // Now the older click succeeds while the newer one is still open. The newer one fails in the
  // next step and must not undo the sign-in.
  at_step("google-2-grant", [&] { come_back("google", "grant=" + std::string(kFakeGrant)); });
  at_step("microsoft-2-fails", [&] { come_back("microsoft", "fehler=abgebrochen"); });
  at_step("offline", [&] {
    // A 503 means the accounts are out of reach for now, so the page shows its offline card.
    server_.answer("GET", "/v1/account", json_answer(503, R"({"message":"Wartung"})"));
  });
  // Puts the fake server's normal account answers back in place of the 503.
  at_step("online", [&] { account_.install(); });
  at_step("no-accounts", [&] {
    // A 404 is treated differently from the 503: the page shows no account cards at all, not the
    // offline one.
    server_.answer("GET", "/v1/account", json_answer(404, "{}"));
  });
  // Waits for the script to end, so all checks below see its complete findings.
  const Json found = run.get();
  // Attaches everything the script found to each failure below, since a single mismatch seldom
  // explains itself.
  SCOPED_TRACE(found.dump(2));
  ASSERT_TRUE(found.is_object());

  EXPECT_EQ(found["relogin"]["shown"], true);
  EXPECT_EQ(found["relogin"]["text"], "Der Server kannte diesen Computer nicht mehr. Melde dich wieder mit alt" +
                                          std::string(kHostile) +
                                          "@beispiel.de an, dann gilt dein Abo weiter. Deine Aufnahmen warten so lange.");
  EXPECT_EQ(found["relogin"]["prefilled"], "alt" + std::string(kHostile) + "@beispiel.de");
  EXPECT_EQ(found["typedKept"], "neu@beispiel.de");

  for (const auto& refused : found["refusedAddresses"])
    EXPECT_EQ(refused["toast"], "Bitte eine E-Mail-Adresse eingeben") << refused["address"];
  EXPECT_EQ(found["codeRowAfterRefusals"], false);
  const auto logins = server_.requests_to("POST", "/v1/account/login");
  // One login request in total shows that the refused addresses were stopped in the page, before
  // reaching the server.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(parse_strict(logins[0].body).value_or(Json())["email"], "anna@beispiel.de");

  EXPECT_EQ(found["codeStep"]["state"],
            "Der Code ist unterwegs an anna@beispiel.de. Schau in dein Postfach (auch im Spam) und gib ihn hier ein.");
  EXPECT_EQ(found["codeStep"]["button"], "Neuen Code schicken");
  EXPECT_EQ(found["codeStep"]["buttonPrimary"], false);
  EXPECT_EQ(found["codeStep"]["providers"], false);
  EXPECT_EQ(found["codeStep"]["focused"], "code");
  for (const auto& refused : found["refusedCodes"]) EXPECT_EQ(refused["toast"], "Der Code hat sechs Ziffern") << refused["code"];
  const auto verifies = server_.requests_to("POST", "/v1/account/verify");
  // Must hold before the second entry is read below. The first entry is the wrong code, the second
  // the accepted one.
  ASSERT_EQ(verifies.size(), 2u) << "the wrong code and the right one, the refused ones never left the page";
  const Json verified = parse_strict(verifies[1].body).value_or(Json());
  EXPECT_EQ(verified["requestId"], "req-1");
  EXPECT_EQ(verified["code"], "123456") << "the blank taken out";

  EXPECT_EQ(found["signedInToast"], "Angemeldet");
  EXPECT_EQ(found["signedIn"]["cards"], (Json{"loggedIn", "teamCard", "danger"}));
  EXPECT_EQ(found["signedIn"]["email"], "anna@beispiel.de");
  // The hostile name must come back character for character inside the quotation marks, neither
  // stripped nor escaped twice.
  EXPECT_EQ(found["signedIn"]["teamName"], "Team „" + std::string(kHostile) + "“");
  EXPECT_TRUE(found["signedIn"]["teamText"].get<std::string>().starts_with("Das Team gehört dir"));
  EXPECT_EQ(found["signedIn"]["teamOpen"], "Team verwalten");
  EXPECT_EQ(found["signedIn"]["codeRow"], false);
  EXPECT_EQ(found["teams"]["member"]["text"],
            "Du bist Mitglied. Die Verwaltung deines Teams sieht nur, wie viele Minuten du nutzt, nie was du sagst.");
  EXPECT_EQ(found["teams"]["member"]["button"], "Ansehen");
  // A member can only look, so the button is not the primary one; for an admin the same button is.
  EXPECT_EQ(found["teams"]["member"]["primary"], false);
  EXPECT_TRUE(found["teams"]["admin"]["text"].get<std::string>().starts_with("Du verwaltest das Team"));
  EXPECT_EQ(found["teams"]["admin"]["button"], "Team verwalten");
  EXPECT_EQ(found["teams"]["admin"]["primary"], true);
  EXPECT_TRUE(found["teams"]["invited"]["text"].get<std::string>().starts_with("Du bist in dieses Team eingeladen"));
  EXPECT_EQ(found["afterLogout"]["cards"], Json{"loggedOut"});
  EXPECT_EQ(found["afterLogout"]["button"], "Code schicken");
  EXPECT_EQ(found["afterLogout"]["providers"], true);

  const std::string microsoft_text =
      "Dein Browser ist offen: Melde dich dort bei Microsoft an. Danach geht es hier von selbst weiter.";
  EXPECT_EQ(found["googleState"],
            "Dein Browser ist offen: Melde dich dort bei Google an. Danach geht es hier von selbst weiter.");
  EXPECT_EQ(found["afterOlderFailure"], microsoft_text) << "an overtaken click's failure stays silent";
  EXPECT_EQ(found["laterSuccessToast"], "Angemeldet");
  EXPECT_EQ(found["providerEmail"], "anna@beispiel.de");
  EXPECT_EQ(found["olderSuccessToast"], "Angemeldet") << "an overtaken click that signs in still counts";
  // The cards are still those of a signed-in person after the newer click failed.
  EXPECT_EQ(found["afterNewerFailure"], (Json{"loggedIn", "teamCard", "danger"}));

  EXPECT_EQ(found["deleteQuestion"]["text"],
            "Konto anna@beispiel.de wirklich löschen? Deine E-Mail-Adresse und das Konto werden auf unserem Server "
            "gelöscht, deine Geräte sind danach abgemeldet. Das lässt sich nicht rückgängig machen.");
  EXPECT_EQ(found["deleteQuestion"]["confirm"], "Konto löschen");
  EXPECT_EQ(found["deletedToast"], "Konto gelöscht");
  // Asking the question sends nothing by itself; the whole run makes exactly one delete request.
  EXPECT_EQ(server_.count("DELETE", "/v1/account"), 1u);

  EXPECT_EQ(found["offline"]["cards"], Json{"accountOffline"});
  EXPECT_FALSE(found["offline"]["text"].get<std::string>().empty());
  EXPECT_EQ(found["retryToast"], "Wird versucht …");
  EXPECT_EQ(found["online"], Json{"loggedOut"});
  EXPECT_EQ(found["noAccounts"], Json::array());

  // The hostile text went in through both the team name and the relogin address; neither may turn
  // into an image element or run a script.
  EXPECT_EQ(found["hostile"]["images"], 0);
  EXPECT_EQ(found["hostile"]["hacked"], false);
}

}  // namespace
}  // namespace plappino::test
