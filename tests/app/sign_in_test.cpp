// Sign-in through a provider against the fake server, with a client that
// plays the browser coming back to the callback.
#include "app/sign_in.h"

#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/slots.h"
#include "platform/loopback_client.h"
#include "platform/open_command.h"
#include "platform/other_user_client.h"
#include "server/http_client.h"
#include "store/install.h"
#include "support/fake_account.h"
#include "support/fake_server.h"
#include "support/sign_in_run.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;
using server::SignInProvider;
using test::json_answer;

struct WithServer {
  test::FakeServer server;
};

class SignInTest : public WithServer, public AppTest {
 protected:
  SignInTest() : AppTest({}, server.base()), account(server) {
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
    for (auto provider : {SignInProvider::Google, SignInProvider::Microsoft})
      server::set_sign_in_prefix(provider, account.provider_prefix());
    store::Install install{.install_id = "install-5", .token = "token-5", .server = server.base(),
                           .relogin = "alt@beispiel.de"};
    EXPECT_TRUE(store::store_install(core_->store, install));
  }
  ~SignInTest() override {
    platform::open_sim::record_only(false);
    platform::open_sim::reset();
    team_setting().set(std::nullopt);
  }

  // The sign-in, with `browser` given the callback address of the sign-in
  // once the sign-in page was opened.
  Json sign_in(SignInProvider provider, std::function<void(const std::string& callback)> browser,
               server::CallbackLimits limits = {.total = 5s, .connection = 1s}) {
    const auto answer = test::run_sign_in(app, runtime, provider, limits, [&](const std::string&) {
      const auto start = server.requests_to("POST", "/v1/account/" + std::string(server::lower_name(provider)) +
                                                        "/start");
      const Json body = Json::parse(start.back().body);
      browser("http://127.0.0.1:" + std::to_string(body["port"].get<int>()) +
              std::string(server::callback_path(provider)) + "?state=" + body["state"].get<std::string>());
    });
    return answer ? *answer : Json("ERROR: " + answer.error());
  }

  static void visit(const std::string& address) {
    server::HttpRequest request;
    request.url = address;
    const auto page = server::shared_http_client().send(request);
    ASSERT_TRUE(page) << page.error().text;
  }

  test::FakeAccount account;
};

TEST_F(SignInTest, AGrantSignsInAndAnswersTheAccount) {
  const Json view = sign_in(SignInProvider::Google, [](const std::string& callback) {
    visit(callback + "&grant=" + std::string(test::kFakeGrant));
  });
  EXPECT_EQ(view["email"], "anna@beispiel.de");
  EXPECT_EQ(view["relogin"], nullptr);
  const auto install = store::load_install(core_->store);
  EXPECT_EQ(install->email, "anna@beispiel.de");
  EXPECT_FALSE(install->relogin);
  EXPECT_EQ(platform::open_sim::calls(),
            (std::vector<std::vector<std::string>>{{account.provider_prefix() + "google"}}));
  EXPECT_EQ(server.requests_to("POST", "/v1/account/google/finish").at(0).body,
            R"({"grant":")" + std::string(test::kFakeGrant) + R"("})");
  const Json start = Json::parse(server.requests_to("POST", "/v1/account/google/start").at(0).body);
  EXPECT_TRUE(start["port"].is_number_integer());
  EXPECT_EQ(start["state"].get<std::string>().size(), 32u);
  EXPECT_EQ(server.count("GET", "/v1/me"), 1u) << "the person's state is refreshed";
}

// The state token is in the address handed to the browser opener, where
// every user of the machine can read it. Neither a crowd of idle
// connections nor another user's process with a grant of his own gets in
// the way of the person's browser.
TEST_F(SignInTest, IdleConnectionsAndAnotherUsersGrantDoNotGetInTheWay) {
  bool other_refused = false;
  const Json view = sign_in(
      SignInProvider::Google,
      [&](const std::string& callback) {
        const auto port = static_cast<std::uint16_t>(std::stoi(callback.substr(callback.rfind(':') + 1)));
        std::vector<int> idle;
        for (int i = 0; i < 100; ++i) {
          const int fd = platform::connect_to_loopback(port);
          EXPECT_GE(fd, 0);
          idle.push_back(fd);
        }
        if (platform::OtherUserClient::possible()) {
          const std::string target = callback.substr(callback.find('/', 7)) + "&grant=" + std::string(40, 'f');
          const platform::OtherUserClient other(port, 1, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
          other_refused = other.connected() == 1 && other.ended_by_server() && other.answer().empty();
        }
        visit(callback + "&grant=" + std::string(test::kFakeGrant));
        for (int fd : idle) ::close(fd);
      },
      {.total = 60s, .connection = 30s});
  EXPECT_EQ(view["email"], "anna@beispiel.de");
  const auto finished = server.requests_to("POST", "/v1/account/google/finish");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].body, R"({"grant":")" + std::string(test::kFakeGrant) + R"("})");
  if (platform::OtherUserClient::possible()) {
    EXPECT_TRUE(other_refused);
  }
}

TEST_F(SignInTest, StepsThatEndTheSignIn) {
  const auto no_browser = [](const std::string&) {};
  struct Case {
    std::string name;
    SignInProvider provider;
    std::function<void()> arrange;
    std::function<void(const std::string&)> browser;
    Json expected;
    bool opened;
  };
  const std::string prefix = account.provider_prefix();
  using enum SignInProvider;
  const std::vector<Case> cases = {
      {"start not supported", Google, [&] { server.answer("POST", "/v1/account/google/start", json_answer(404, "{}")); },
       no_browser, "ERROR: Anmeldung mit Google ist noch nicht eingerichtet.", false},
      {"start refused", Microsoft,
       [&] { server.answer("POST", "/v1/account/microsoft/start", json_answer(429, R"({"message":"Zu oft."})")); },
       no_browser, "ERROR: Zu oft.", false},
      {"url of another site", Google, [&] { account.set_start_url("https://example.org/anmelden"); }, no_browser,
       "ERROR: Anmeldung mit Google ist gerade nicht erreichbar.", false},
      {"url shorter than the prefix", Microsoft, [&] { account.set_start_url(prefix.substr(0, prefix.size() - 1)); },
       no_browser, "ERROR: Anmeldung mit Microsoft ist gerade nicht erreichbar.", false},
      {"no url", Google,
       [&] { server.answer("POST", "/v1/account/google/start", json_answer(200, R"({"url":7})")); }, no_browser,
       "ERROR: Anmeldung mit Google ist gerade nicht erreichbar.", false},
      {"browser not opened", Google, [&] { platform::open_sim::fail_next(); }, no_browser,
       "ERROR: Browser ließ sich nicht öffnen.", true},
      {"error word", Microsoft, [] {},
       [](const std::string& callback) { visit(callback + "&fehler=unbestaetigt"); },
       "ERROR: Deine E-Mail-Adresse ist bei Microsoft nicht bestätigt. Melde dich mit dem Code per E-Mail an.", true},
      {"finish not supported", Google,
       [&] { server.answer("POST", "/v1/account/google/finish", json_answer(404, "{}")); },
       [](const std::string& callback) { visit(callback + "&grant=" + std::string(test::kFakeGrant)); },
       "ERROR: Das kann der Server noch nicht.", true},
      {"account not readable after", Google,
       [&] { server.answer("GET", "/v1/account", json_answer(502, R"({"message":"Später."})")); },
       [](const std::string& callback) { visit(callback + "&grant=" + std::string(test::kFakeGrant)); },
       "ERROR: Später.", true},
      {"url is the prefix itself", Google, [&] { account.set_start_url(prefix); }, no_browser,
       "ERROR: Die Anmeldung hat zu lange gedauert. Bitte nochmal.", true},
  };
  for (const auto& c : cases) {
    platform::open_sim::reset();
    account.install();
    account.set_start_url(std::nullopt);
    c.arrange();
    EXPECT_EQ(sign_in(c.provider, c.browser, {.total = 300ms, .connection = 200ms}), c.expected)
        << c.name;
    EXPECT_EQ(platform::open_sim::calls().size(), c.opened ? 1u : 0u) << c.name;
    EXPECT_FALSE(store::load_install(core_->store)->email) << c.name;
  }
}

}  // namespace
}  // namespace plappino::app
