// Sign-in through a provider against the fake server, with a client that
// plays the browser coming back to the callback.
#include "app/sign_in.h"

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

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
#include "support/opener_on_path.h"
#include "support/sign_in_run.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;
using server::SignInProvider;
using test::json_answer;

// A base rather than a member, because bases are built in the order they are listed: the server
// must be listening before the constructor of AppTest is given its address, and it must still be
// there while AppTest is torn down.
struct WithServer {
  test::FakeServer server;
};

class SignInTest : public WithServer, public AppTest {
 protected:
  // Opener calls are only recorded, so no test here starts a browser unless it switches that off.
  // `account` is built after both bases and puts the sign-in answers on the server that is already
  // running.
  SignInTest() : AppTest({}, server.base()), account(server) {
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
    // The program opens a start address only if it begins with the provider's prefix, so both
    // prefixes have to point at the fake account before a sign-in can get past its first step.
    for (auto provider : {SignInProvider::Google, SignInProvider::Microsoft})
      server::set_sign_in_prefix(provider, account.provider_prefix());
    // An install that is known to the server but signed out: it has no `email`, and `relogin` is
    // set. A sign-in that works has to fill the first and clear the second; one that fails has to
    // leave `email` empty.
    store::Install install{.install_id = "install-5", .token = "token-5", .server = server.base(),
                           .relogin = "alt@beispiel.de"};
    EXPECT_TRUE(store::store_install(core_->store, install));
  }
  // The opener's recording and the team setting are reached through free functions, not through
  // this fixture, so they would carry over into the next test in the same process.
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
    // A failure becomes a JSON string, so that a table can hold accounts and error texts in one
    // `expected` field. Looking up "email" on such a string does not yield an address, so a failed
    // sign-in cannot pass for an account.
    return answer ? *answer : Json("ERROR: " + answer.error());
  }

  // Returns nothing because ASSERT_TRUE needs a void function; when it fails it leaves only this
  // function, and the sign-in goes on to its own limit.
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
  // The grant from the callback must reach the server unchanged and with no other field beside it.
  EXPECT_EQ(server.requests_to("POST", "/v1/account/google/finish").at(0).body,
            R"({"grant":")" + std::string(test::kFakeGrant) + R"("})");
  const Json start = Json::parse(server.requests_to("POST", "/v1/account/google/start").at(0).body);
  EXPECT_TRUE(start["port"].is_number_integer());
  EXPECT_EQ(start["state"].get<std::string>().size(), 32u);
  // The browser is sent to the provider by the callback server itself.
  const auto opened = platform::open_sim::calls();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].at(0).starts_with("http://127.0.0.1:" + std::to_string(start["port"].get<int>()) + "/"))
      << opened[0].at(0);
  // The opener gets an address of the callback server without the state, since its arguments can
  // be read from outside the process.
  EXPECT_EQ(opened[0].at(0).find(start["state"].get<std::string>()), std::string::npos);
  EXPECT_EQ(server.count("GET", "/v1/me"), 1u) << "the person's state is refreshed";
}

// The state token is in the address handed to the browser opener, where
// every user of the machine can read it. Neither a crowd of idle
// connections nor another user's process with a grant of his own gets in
// the way of the person's browser.
TEST_F(SignInTest, IdleConnectionsAndAnotherUsersGrantDoNotGetInTheWay) {
  // Set only where a second user can be played, and checked at the end under the same condition.
  bool other_refused = false;
  const Json view = sign_in(
      SignInProvider::Google,
      [&](const std::string& callback) {
        // The last colon stands before the port, and `stoi` stops at the first character that is
        // no digit: "40123/voxhafen-google?state=..." gives 40123.
        const auto port = static_cast<std::uint16_t>(std::stoi(callback.substr(callback.rfind(':') + 1)));
        std::vector<int> idle;
        // These connect and send nothing. They stay open until the person's visit has been
        // answered, so the server has to serve that visit beside them.
        for (int i = 0; i < 100; ++i) {
          const int fd = platform::connect_to_loopback(port);
          EXPECT_GE(fd, 0);
          idle.push_back(fd);
        }
        if (platform::OtherUserClient::possible()) {
          const std::string target = callback.substr(callback.find('/', 7)) + "&grant=" + std::string(40, 'f');
          const platform::OtherUserClient other(port, 1, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
          // Refused means that the connection was accepted and then closed without a single byte
          // of answer, not that a page with an error came back.
          other_refused = other.connected() == 1 && other.ended_by_server() && other.answer().empty();
        }
        visit(callback + "&grant=" + std::string(test::kFakeGrant));
        for (int fd : idle) ::close(fd);
      },
      {.total = 60s, .connection = 30s});
  EXPECT_EQ(view["email"], "anna@beispiel.de");
  const auto finished = server.requests_to("POST", "/v1/account/google/finish");
  // One finish request with the person's grant shows that the other one was never passed on.
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].body, R"({"grant":")" + std::string(test::kFakeGrant) + R"("})");
  if (platform::OtherUserClient::possible()) {
    EXPECT_TRUE(other_refused);
  }
}

// Every process's command line, NUL-separated arguments joined.
std::vector<std::string> all_command_lines() {
  // With the error code, a /proc that cannot be opened gives an empty list instead of an
  // exception. A process that ends during the walk adds an empty string, which matches no state.
  std::vector<std::string> lines;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    lines.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return lines;
}

// A browser sets the Sec-Fetch headers itself and a page cannot change them, so they tell the
// server how a request came about. Written by hand here because the test needs to choose them.
std::string as_browser(std::string_view target, std::string_view site, std::string_view mode, std::string_view dest) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: " + std::string(site) +
         "\r\nSec-Fetch-Mode: " + std::string(mode) + "\r\nSec-Fetch-Dest: " + std::string(dest) + "\r\n\r\n";
}

// The opener's command line (and that of a browser it starts) is readable
// by every user of the machine. Measured before: another user who read the
// state there had a page of his on another loopback port, open in the
// person's browser, load the callback with his own grant as an image; the
// program signed in with his grant and the person's own sign-in failed.
TEST_F(SignInTest, TheStateIsInNoCommandLineAndOnlyTheProvidersRedirectSignsIn) {
  // The opener is really started this time, so that its command line shows up in /proc. The script
  // writes one argument per line, which makes the first line the address.
  platform::open_sim::record_only(false);
  test::OpenerOnPath opener(std::string(R"(printf '%s\n' "$@")") + test::kRecordWhole);
  std::string state;
  const auto answer = test::run_with_browser(
      runtime, [&] { return provider_sign_in(app, SignInProvider::Google, {.total = 60s, .connection = 5s}); }, 60s,
      [&](const std::string& address) {
        const Json start = Json::parse(server.requests_to("POST", "/v1/account/google/start").at(0).body);
        state = start["state"].get<std::string>();
        const auto port = static_cast<std::uint16_t>(start["port"].get<int>());
        const std::string path = address.substr(address.find('/', 7));
        EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(port) + path);
        // Looked up while the sign-in still waits for its callback, so the program itself is among
        // the processes searched.
        for (const auto& line : all_command_lines()) EXPECT_EQ(line.find(state), std::string::npos) << line;

        // His page loads the callback with his grant, as an image and as a link.
        const std::string his = "/voxhafen-google?state=" + state + "&grant=" + std::string(40, 'e');
        EXPECT_TRUE(platform::exchange_with_loopback(port, as_browser(his, "same-site", "no-cors", "image"))
                        .starts_with("HTTP/1.1 404 "));
        EXPECT_TRUE(platform::exchange_with_loopback(port, as_browser(his, "same-site", "navigate", "document"))
                        .starts_with("HTTP/1.1 404 "));

        // The person's browser opens the address and is sent on to the
        // provider, whose redirect comes back with the person's grant.
        const std::string sent_on = platform::exchange_with_loopback(port, as_browser(path, "none", "navigate", "document"));
        // The line break right after "google" pins the whole address: nothing may be appended to
        // it.
        EXPECT_NE(sent_on.find("\r\nLocation: " + account.provider_prefix() + "google\r\n"), std::string::npos)
            << sent_on;
        // The same path and state as his, but as a navigation from another site, which is how the
        // provider's redirect arrives.
        const std::string back = "/voxhafen-google?state=" + state + "&grant=" + std::string(test::kFakeGrant);
        EXPECT_NE(platform::exchange_with_loopback(port, as_browser(back, "cross-site", "navigate", "document"))
                      .find("Fast fertig"),
                  std::string::npos);
      },
      [&]() -> std::optional<std::string> {
        // Asked without waiting; no value means that the opener has not recorded anything yet.
        auto recorded = opener.record(0ms);
        if (!recorded) return std::nullopt;
        return recorded->substr(0, recorded->find('\n'));
      });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["email"], "anna@beispiel.de");
  const auto finished = server.requests_to("POST", "/v1/account/google/finish");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].body, R"({"grant":")" + std::string(test::kFakeGrant) + R"("})") << "the person's grant";
  // Covers every argument the opener got, not just the address in the first line.
  EXPECT_EQ(opener.record(0ms).value_or("").find(state), std::string::npos);
}

TEST_F(SignInTest, StepsThatEndTheSignIn) {
  const auto no_browser = [](const std::string&) {};
  struct Case {
    std::string name;
    SignInProvider provider;
    std::function<void()> arrange;
    std::function<void(const std::string&)> browser;
    Json expected;
    // Whether the opener was called at all, not whether it succeeded: "browser not opened" expects
    // true.
    bool opened;
  };
  const std::string prefix = account.provider_prefix();
  using enum SignInProvider;
  // The prefix is tested from both sides. One character short of it is turned down before anything
  // is opened; exactly the prefix is accepted, the browser is opened, and as nobody comes back the
  // sign-in runs into its time limit.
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
    // Puts back the answers an earlier case replaced. Otherwise the 404 for Google's start from
    // the first case would also decide "url of another site".
    account.install();
    account.set_start_url(std::nullopt);
    c.arrange();
    // The last case uses up the whole 300 ms, so the limits are kept short.
    EXPECT_EQ(sign_in(c.provider, c.browser, {.total = 300ms, .connection = 200ms}), c.expected)
        << c.name;
    EXPECT_EQ(platform::open_sim::calls().size(), c.opened ? 1u : 0u) << c.name;
    // Holds for the late failures too: even when the finish went through and only reading the
    // account failed, no address may be stored.
    EXPECT_FALSE(store::load_install(core_->store)->email) << c.name;
  }
}

}  // namespace
}  // namespace plappino::app
