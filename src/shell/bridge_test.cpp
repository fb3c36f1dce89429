#include "shell/bridge.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>

#include "shell/shell.h"

namespace plappino::shell {
namespace {

WebContent test_content() {
  WebContent content;
  content.lookup = [](std::string_view key) -> std::optional<PageAsset> {
    if (key == "/index.html")
      return PageAsset{"<!doctype html><html><head><title>t</title></head><body><script src=\"app.js\"></script></body></html>",
                       "text/html; charset=utf-8"};
    if (key == "/app.js") return PageAsset{"window.ready = true;", "text/javascript; charset=utf-8"};
    return std::nullopt;
  };
  content.policy = "default-src 'self'; script-src 'self'; connect-src 'self'";
  return content;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Bridge::start(
        test_content(), BridgeOptions{},
        [this](std::string window, std::string command, std::shared_ptr<const Json> args, AnswerSink sink) {
          ++calls_;
          last_window_ = window;
          if (command == "fail") return sink(CommandAnswer{false, "Konnte nicht speichern."});
          if (command == "later") {
            std::lock_guard lock(later_mutex_);
            later_ = std::move(sink);
            later_cv_.notify_all();
            return;
          }
          sink(CommandAnswer{true, write_compact(*args)});
        },
        [](std::string_view key) -> std::optional<std::string> {
          if (key == "/index.html") return "main";
          return std::nullopt;
        });
    ASSERT_TRUE(started) << started.error();
    bridge_ = std::move(*started);
    host_ = "127.0.0.1:" + std::to_string(bridge_->port());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", bridge_->port());
    auto page = client_->Get("/index.html");
    ASSERT_TRUE(page);
    page_ = *page;
    std::smatch token;
    ASSERT_TRUE(std::regex_search(page_.body, token, std::regex("\"token\":\"([0-9a-f]+)\"")));
    token_ = token[1];
  }

  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<httplib::Client> client_;
  std::string host_;
  std::string token_;
  httplib::Response page_;
  std::atomic<int> calls_ = 0;
  std::mutex later_mutex_;
  std::condition_variable later_cv_;
  AnswerSink later_;
  std::string last_window_;
};

TEST_F(BridgeTest, ServesThePageWithItsScriptFirstUnderThePolicy) {
  EXPECT_EQ(page_.status, 200);
  EXPECT_EQ(bridge_->page_address("index.html"), "http://" + host_ + "/index.html");
  const std::string& body = page_.body;
  const auto injected = body.find("<head><script nonce=\"");
  ASSERT_NE(injected, std::string::npos) << body;
  EXPECT_LT(injected, body.find("app.js"));
  EXPECT_NE(body.find("\"window\":\"main\""), std::string::npos);

  std::smatch nonce;
  ASSERT_TRUE(std::regex_search(body, nonce, std::regex("<script nonce=\"([0-9a-f]{32})\">")));
  EXPECT_EQ(page_.get_header_value("Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'nonce-" + nonce[1].str() + "'; connect-src 'self'");
  // Each load has a nonce of its own; the run's secret stays the same.
  auto again = client_->Get("/index.html");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body.find(nonce[1].str()), std::string::npos);
  EXPECT_NE(again->body.find(token_), std::string::npos);
}

TEST_F(BridgeTest, CommandsReachTheHandlerAndAnswerValueOrText) {
  const httplib::Headers headers{{"X-Plappino-Token", token_}, {"Origin", "http://" + host_}};
  auto ok = client_->Post("/.bridge/invoke", headers,
                          R"({"window":"main","command":"echo","args":{"text":"<b>x</b>"}})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"ok":true,"value":{"text":"<b>x</b>"}})");
  EXPECT_EQ(last_window_, "main");

  auto failed = client_->Post("/.bridge/invoke", headers, R"({"command":"fail"})", "application/json");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->body, R"({"ok":false,"error":"Konnte nicht speichern."})");
}

TEST_F(BridgeTest, StoppingGivesUpWaitingCallsAndLateAnswersAreDropped) {
  std::optional<httplib::Response> waiting;
  std::thread caller([&] {
    auto res = client_->Post("/.bridge/invoke", {{"X-Plappino-Token", token_}}, R"({"command":"later"})",
                             "application/json");
    if (res) waiting = *res;
  });
  {
    std::unique_lock lock(later_mutex_);
    later_cv_.wait(lock, [&] { return bool(later_); });
  }
  bridge_.reset();
  caller.join();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->status, 503);
  EXPECT_EQ(waiting->body, R"({"ok":false,"error":"Plappino wird beendet."})");
  later_(CommandAnswer{true, "null"});  // the task finishing after the bridge is gone
}

TEST_F(BridgeTest, ForgedRequestsAreRefusedBeforeAnyCommandRuns) {
  struct Forged {
    std::string what;
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    int status;
  };
  const std::string good_body = R"({"command":"echo"})";
  const std::string origin = "http://" + host_;
  const std::string other_port = "127.0.0.1:" + std::to_string(bridge_->port() == 1 ? 2 : 1);
  const std::vector<Forged> cases = {
      {"no secret", "POST", "/.bridge/invoke", {}, good_body, 403},
      {"wrong secret", "POST", "/.bridge/invoke", {{"X-Plappino-Token", std::string(token_.size(), '0')}}, good_body, 403},
      {"secret cut short", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_.substr(1)}}, good_body, 403},
      {"secret in the query only", "POST", "/.bridge/invoke?token=" + token_, {}, good_body, 403},
      {"other host name", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}, {"Host", "localhost:" + std::to_string(bridge_->port())}}, good_body, 403},
      {"rebound name", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}, {"Host", "evil.example"}}, good_body, 403},
      {"host without port", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}, {"Host", "127.0.0.1"}}, good_body, 403},
      {"host of another port", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}, {"Host", other_port}}, good_body, 403},
      {"foreign origin", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}, {"Origin", "http://evil.example"}}, good_body, 403},
      {"opaque origin", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}, {"Origin", "null"}}, good_body, 403},
      {"origin of another port", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}, {"Origin", "http://" + other_port}}, good_body, 403},
      {"origin by another name", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}, {"Origin", "http://localhost:" + std::to_string(bridge_->port())}}, good_body, 403},
      {"not JSON", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}, {"Origin", origin}}, "echo", 400},
      {"no command name", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}}, R"({"args":{}})", 400},
      {"command name not text", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}}, R"({"command":7})", 400},
      {"duplicate key", "POST", "/.bridge/invoke", {{"X-Plappino-Token", token_}}, R"({"command":"echo","command":"fail"})", 400},
      {"events without secret", "GET", "/.bridge/events?window=main", {}, "", 403},
      {"events with wrong secret", "GET", "/.bridge/events?window=main&token=" + std::string(token_.size(), 'f'), {}, "", 403},
      {"events from another host name", "GET", "/.bridge/events?window=main&token=" + token_, {{"Host", "evil.example"}}, "", 403},
      {"page under another host name", "GET", "/index.html", {{"Host", "evil.example"}}, "", 403},
      {"root", "GET", "/", {}, "", 404},
      {"path outside the table", "GET", "/../../etc/passwd", {}, "", 404},
      {"encoded path outside the table", "GET", "/%2e%2e/%2e%2e/etc/passwd", {}, "", 404},
      {"command path read as a page", "GET", "/.bridge/invoke", {}, "", 404},
      {"page posted to", "POST", "/index.html", {{"X-Plappino-Token", token_}}, good_body, 404},
  };
  for (const Forged& c : cases) {
    httplib::Result res = c.method == "POST"
                              ? client_->Post(c.path.c_str(), c.headers, c.body, "application/json")
                              : client_->Get(c.path.c_str(), c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    EXPECT_EQ(res->body.find(token_), std::string::npos) << c.what;
  }
  EXPECT_EQ(calls_.load(), 0);
}

TEST_F(BridgeTest, AStreamThatConnectsGetsTheLastBarStateFirst) {
  bridge_->deliver(EmittedEvent{"overlay", "overlay", R"({"kind":"hidden"})"});
  bridge_->deliver(EmittedEvent{"overlay", "overlay", R"({"kind":"listening"})"});
  bridge_->deliver(EmittedEvent{"main", "overlay", R"({"kind":"main"})"});
  bridge_->deliver(EmittedEvent{"overlay", "changed", "null"});

  std::string received;
  client_->Get(("/.bridge/events?window=overlay&token=" + token_).c_str(),
               [&](const char* data, std::size_t size) {
                 received.append(data, size);
                 return received.find("\n\ndata:") == std::string::npos;
               });
  EXPECT_EQ(received.substr(0, received.find("\n\n", received.find("data:")) + 2),
            "retry: 1000\n\ndata: {\"event\":\"overlay\",\"payload\":{\"kind\":\"listening\"}}\n\n");
}

TEST(PageScript, ConfigurationCannotCloseItsScriptElement) {
  const std::string script = page_script("</script><script>alert(1)//", "0a1b");
  EXPECT_EQ(script.find("</script>"), std::string::npos);
  EXPECT_NE(script.find(R"("window":"\u003c/script>\u003cscript>alert(1)//")"), std::string::npos) << script;
  EXPECT_NE(script.find(R"("token":"0a1b")"), std::string::npos);
}

TEST(BridgePort, EnvironmentSetting) {
  struct Case {
    const char* value;
    bool ok;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {{nullptr, true, std::nullopt}, {"", true, std::nullopt}, {"8123", true, 8123},
                        {"65535", true, 65535},        {"0", false, {}},            {"65536", false, {}},
                        {"-1", false, {}},             {"80a", false, {}},          {" 80", false, {}}};
  for (const Case& c : cases) {
    if (c.value) setenv("PLAPPINO_BRIDGE_PORT", c.value, 1);
    else unsetenv("PLAPPINO_BRIDGE_PORT");
    auto port = bridge_port_from_environment();
    EXPECT_EQ(port.has_value(), c.ok) << (c.value ? c.value : "unset");
    if (port && c.ok) {
      EXPECT_EQ(*port, c.port) << (c.value ? c.value : "unset");
    }
  }
  unsetenv("PLAPPINO_BRIDGE_PORT");
}

}  // namespace
}  // namespace plappino::shell
