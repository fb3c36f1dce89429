// Attacks on the real program's pages from the same machine, each with its
// refusal, and the main page still answering its commands afterwards:
// - a listener on another port of 127.0.0.1 is handed the access cookie by
//   the browser (a cookie ignores ports); neither its page in the browser
//   nor its own process, holding the cookie, gets the secret or runs a
//   command;
// - another user holds a crowd of idle connections to the bridge.
#include <httplib.h>

#include <optional>

#include "browser/program_pages.h"
#include "platform/other_user_client.h"
#include "platform/pasteboard.h"
#include "store/settings.h"

namespace plappino::test {
namespace {

using namespace std::chrono_literals;

using PageAttacks = ProgramPagesTest;

// The page on another port: it reaches for the bridge as a hostile page can
// (a fetch with the cookie, a command without a readable answer, an image)
// and links to the bridge's page.
std::string foreign_page(const std::string& bridge) {
  return R"(<!doctype html><html><head><meta charset="utf-8"><title>Fremd</title></head><body>
<a id="zur-seite" href=")" + bridge + R"(/index.html">Plappino</a>
<img id="bild" src=")" + bridge + R"(/icon.png">
<script>
const bridge = ")" + bridge + R"(";
const settle = (p) => p.then((value) => ({ value }), (error) => ({ error: String(error) }));
const image = new Promise((resolve) => {
  const img = document.getElementById("bild");
  if (img.complete) resolve(img.naturalWidth > 0);
  img.onload = () => resolve(true);
  img.onerror = () => resolve(false);
});
(async () => {
  const r = {};
  r.page = await settle(fetch(bridge + "/index.html", { credentials: "include" }).then((x) => x.text()));
  r.command = await settle(fetch(bridge + "/.bridge/invoke", {
    method: "POST", mode: "no-cors", credentials: "include",
    body: JSON.stringify({ window: "main", command: "copy_text", args: { text: "gestohlen" } }),
  }).then((x) => x.type));
  r.imageShown = await image;
  window.results = r;
})();
</script></body></html>)";
}

std::optional<std::string> pasteboard() {
  auto text = platform::pasteboard_text();
  return text ? *text : std::nullopt;
}

TEST_F(PageAttacks, AListenerOnAnotherPortGetsTheCookieButNeitherSecretNorCommand) {
  write_data_file("settings.json", store::settings_to_json(store::default_settings()));
  start();
  const std::string address = page_address("index.html");
  const std::string secret = address.substr(address.find('#') + 1);
  const std::string bridge = address.substr(0, address.find('/', 7));

  FakeServer foreign;
  foreign.answer("GET", "/fremd.html", FakeAnswer{200, foreign_page(bridge), "text/html; charset=utf-8"});

  auto run = drive_async("drive_attacks.js", Json{{"attack", "foreign port"}, {"foreign", foreign.base()}});
  at_step("foreign-visited", [&] {
    // The browser handed the other port the cookie, as it does.
    std::string cookie;
    for (const auto& request : foreign.requests())
      if (auto header = request.header("Cookie"); header && header->find("plappino_zugang=") != std::string::npos)
        cookie = *header;
    ASSERT_FALSE(cookie.empty()) << "the browser sent the other port no cookie";

    // Its process, holding the cookie, asks the bridge itself.
    httplib::Client client("127.0.0.1", bridge_port());
    const httplib::Headers with_cookie{{"Cookie", cookie}};
    for (const char* asset : {"/index.html", "/overlay.html", "/app.js", "/overlay.js", "/review-ask.js",
                              "/style.css", "/brand.css"}) {
      const auto answer = client.Get(asset, with_cookie);
      ASSERT_TRUE(answer) << asset;
      EXPECT_EQ(answer->status, 200) << asset;
      EXPECT_EQ(answer->body.find(secret), std::string::npos) << asset << " carries the secret";
    }
    struct Attempt {
      std::string what;
      httplib::Headers headers;
      std::string body;
    };
    const std::string steal = R"({"window":"main","command":"copy_text","args":{"text":"gestohlen"}})";
    const std::vector<Attempt> attempts = {
        {"command with the cookie", with_cookie, steal},
        {"command with a guessed secret",
         {{"Cookie", cookie}, {"X-Plappino-Token", std::string(secret.size(), '0')}}, steal},
        {"command as a page of the other port",
         {{"Cookie", cookie}, {"X-Plappino-Token", secret}, {"Sec-Fetch-Site", "same-site"}}, steal},
    };
    for (const auto& attempt : attempts) {
      const auto answer = client.Post("/.bridge/invoke", attempt.headers, attempt.body, "application/json");
      ASSERT_TRUE(answer) << attempt.what;
      EXPECT_EQ(answer->status, 403) << attempt.what;
    }
    const auto events = client.Get("/.bridge/events?window=main", with_cookie);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->status, 403) << "event stream with the cookie alone";
  });
  const Json found = run.get();
  ASSERT_TRUE(found.is_object());
  SCOPED_TRACE(found.dump(2));

  // In the browser the foreign page reads nothing and its link is refused.
  EXPECT_TRUE(found["foreign"]["page"].contains("error"));
  EXPECT_EQ(found["foreign"]["imageShown"], false);
  EXPECT_EQ(found["foreign"]["linkStatus"], 403);
  EXPECT_EQ(found["foreign"]["linkBody"].get<std::string>().find(secret), std::string::npos);

  // No command of theirs ran; the page's own still do.
  EXPECT_EQ(found["own"]["stateIsObject"], true);
  EXPECT_EQ(pasteboard(), "Eigener Text");
}

TEST_F(PageAttacks, AnotherUsersIdleConnectionsDoNotStopThePage) {
  if (!platform::OtherUserClient::possible()) GTEST_SKIP() << "switching the user needs root";
  write_data_file("settings.json", store::settings_to_json(store::default_settings()));
  start();
  std::optional<platform::OtherUserClient> crowd;
  auto run = drive_async("drive_attacks.js", Json{{"attack", "idle crowd"}});
  at_step("crowd-held", [&] {
    crowd.emplace(bridge_port(), 200);
    EXPECT_EQ(crowd->connected(), 200);
  });
  const Json found = run.get();
  crowd.reset();
  ASSERT_TRUE(found.is_object());
  SCOPED_TRACE(found.dump(2));
  EXPECT_EQ(found["calls"], Json::array({Json{{"value", "ok"}}, Json{{"value", "ok"}}, Json{{"value", "ok"}},
                                         Json{{"value", "ok"}}, Json{{"value", "ok"}}}));
  EXPECT_EQ(found["own"]["stateIsObject"], true);
  EXPECT_EQ(pasteboard(), "Eigener Text");
}

}  // namespace
}  // namespace plappino::test
