// The pages' host against a real browser: headless Debian chromium, driven
// by playwright-core, loads a test page set from the loopback bridge of the
// headless shell under the application's own content security policy.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "base/json.h"
#include "base/subprocess.h"
#include "browser/browser_run.h"
#include "shell/bridge.h"
#include "shell/headless_shell.h"

namespace plappino {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path source_dir() {
  const char* dir = std::getenv("PLAPPINO_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

// The application's policy and nonce placeholder, serving the test pages
// and, for what they do not have, the application's own assets.
shell::WebContent test_pages() {
  shell::WebContent content = app::build_app_context().web;
  const fs::path folder = source_dir() / "tests/browser/pages";
  content.lookup = [folder](std::string_view key) -> std::optional<shell::PageAsset> {
    if (key.find("..") != std::string_view::npos) return std::nullopt;
    std::ifstream in(folder / std::string(key.substr(1)), std::ios::binary);
    if (!in) return app::lookup_asset(key);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mime = key.ends_with(".js") ? "text/javascript; charset=utf-8" : "text/html; charset=utf-8";
    return shell::PageAsset{std::move(bytes), mime};
  };
  return content;
}

class PagesInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.set_command_handler([this](const shell::CommandCall& call, shell::Responder answer) {
      {
        std::lock_guard lock(mutex_);
        callers_.insert(call.window());
      }
      if (call.name() == "echo") {
        answer.resolve(call.args());
      } else if (call.name() == "fail") {
        answer.reject("Konnte nicht speichern.");
      } else if (call.name() == "needs_text") {
        auto text = call.string_arg("text");
        text ? answer.resolve(*text) : answer.reject(text.error());
      } else if (call.name() == "emit_changed") {
        (void)shell_.emit_to(shell::kMainWindow, "changed", Json{{"tab", "verlauf"}});
        answer.resolve_null();
      } else {
        return shell::Dispatch::unknown_command;
      }
      return shell::Dispatch::handled;
    });
    loop_ = std::thread([this] {
      (void)shell_.run(
          [this]() -> Result<void> {
            for (auto [label, page] : {std::pair{"main", "index.html"}, std::pair{"overlay", "bar.html"}}) {
              shell::WindowConfig config;
              config.label = label;
              config.page = page;
              PLAPPINO_TRY(shell_.create_window(config));
            }
            return {};
          },
          [](shell::RunEvent&) {});
    });
    ASSERT_TRUE(shell_.run_on_main_wait([] {}, 10s));
    auto bridge = shell::attach_bridge(shell_, test_pages(), shell::BridgeOptions{});
    ASSERT_TRUE(bridge) << bridge.error();
    bridge_ = std::move(*bridge);
  }

  void TearDown() override {
    bridge_.reset();
    shell_.request_exit(0);
    if (loop_.joinable()) loop_.join();
  }

  shell::HeadlessShell shell_;
  std::thread loop_;
  std::unique_ptr<shell::Bridge> bridge_;
  std::mutex mutex_;
  std::set<std::string> callers_;
};

TEST_F(PagesInBrowser, CommandsEventsAndThePolicyInChromium) {
  // Sent before the bar page exists: only the last state reaches it.
  ASSERT_TRUE(shell_.emit_to(shell::kOverlayWindow, "overlay", Json{{"kind", "work"}, {"label", "Schreibt …"}}));
  ASSERT_TRUE(shell_.emit_to(shell::kOverlayWindow, "overlay", Json{{"kind", "listening"}, {"label", "Hört zu"}}));

  SpawnOptions browser;
  browser.argv = {"node", (source_dir() / "tests/browser/drive_pages.js").string(),
                  bridge_->page_address("index.html"), bridge_->page_address("bar.html")};
  browser.out = Output::capture;
  browser.err = Output::capture;
  auto run = run_process(browser, test::kBrowserRunLimit);
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->status.success()) << "browser run failed (./dev deps installs chromium and playwright-core):\n"
                                     << run->err;
  auto parsed = parse_strict(run->out);
  ASSERT_TRUE(parsed) << run->out;
  const nlohmann::ordered_json& found = *parsed;
  const auto& page = found["main"];
  SCOPED_TRACE(found.dump(2));

  EXPECT_FALSE(page.contains("crash"));
  // Answers and refusals arrive unchanged; a text is shown as text, not markup.
  EXPECT_EQ(page["echo"]["value"], (Json{{"text", "<b>fett</b>"}, {"n", 3}}));
  EXPECT_EQ(page["answerText"], "<b>fett</b>");
  EXPECT_EQ(page["boldElements"], 0);
  EXPECT_EQ(page["failure"]["error"], "Konnte nicht speichern.");
  EXPECT_EQ(page["unknown"]["error"], shell::unknown_command_text("no_such_command"));
  EXPECT_EQ(page["badArgument"]["error"], shell::invalid_argument_text("needs_text", "text"));
  EXPECT_EQ(page["event"], (Json{{"tab", "verlauf"}}));

  // The secret left the address bar at once; a tab without it gets nothing.
  EXPECT_EQ(page["address"], bridge_->origin() + "/index.html");
  EXPECT_EQ(found["bare"]["echo"]["error"],
            "Diese Seite hat keinen Zugang zu Plappino. Öffne sie über die Adresse, die Plappino beim Start zeigt.");

  // The policy refuses an inline script and a fetch to another address.
  EXPECT_EQ(page["inlineRan"], false);
  EXPECT_TRUE(page["outsideFetch"].contains("error"));
  std::vector<std::string> violations = page["violations"];
  EXPECT_NE(std::find(violations.begin(), violations.end(), "script-src-elem inline"), violations.end());
  EXPECT_NE(std::find(violations.begin(), violations.end(), "connect-src http://127.0.0.1:9/outside"),
            violations.end());

  // The bar page hears the last state on load and again after a reload; its
  // nonce admits its style element but no longer any style attribute.
  const Json listening = {{"kind", "listening"}, {"label", "Hört zu"}};
  EXPECT_EQ(found["bar"]["first"], Json::array({listening}));
  EXPECT_EQ(found["bar"]["reloaded"], Json::array({listening}));
  EXPECT_EQ(found["bar"]["look"]["shown"], "Hört zu");
  EXPECT_EQ(found["bar"]["look"]["background"], "rgb(1, 2, 3)");
  EXPECT_NE(found["bar"]["look"]["styledColor"], "rgb(255, 0, 0)");

  // The palette follows the system's appearance at once; a page marked dark
  // stays dark. The hover colour of a second brand is not defined here, so a
  // hovered primary button keeps the accent.
  const Json light = {{"ground", "rgb(244, 239, 231)"}, {"hovered", "rgb(212, 67, 15)"}};
  const Json dark = {{"ground", "rgb(14, 12, 10)"}, {"hovered", "rgb(255, 91, 35)"}};
  EXPECT_EQ(found["palettes"], (Json{{"look.html light", light},
                                     {"look.html dark", dark},
                                     {"look-dark.html light", dark},
                                     {"look-dark.html dark", dark}}));

  // Review stars light up to the hovered one, and none while the pointer is
  // in the row's empty part.
  EXPECT_EQ(found["stars"], (Json{{"second", 2}, {"emptyPart", 0}}));

  // A brand variant's missing element is one detached element per id.
  EXPECT_EQ(found["brand"], (Json{{"same", true}, {"detached", true}, {"errors", Json::array()}}));

  std::lock_guard lock(mutex_);
  // The bar's test page calls nothing; the brand page is no window's page.
  EXPECT_EQ(callers_, (std::set<std::string>{"", "main"}));
}

}  // namespace
}  // namespace plappino
