// A whole sign-in through a provider in headless Debian chromium: the
// browser opens what the program handed to the opener, the fake provider
// page sends it back to the program's callback, and the command answers
// the signed-in account.
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/slots.h"
#include "base/json.h"
#include "base/subprocess.h"
#include "browser/browser_run.h"
#include "platform/open_command.h"
#include "store/install.h"
#include "support/fake_account.h"
#include "support/fake_server.h"
#include "support/sign_in_run.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path source_dir() {
  const char* dir = std::getenv("PLAPPINO_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

// The provider is another site than the program's callback on 127.0.0.1,
// as a real one is: the browser then tells the callback the navigation came
// from elsewhere, not from a page on another loopback port.
struct WithServer {
  test::FakeServer server{{.host = "localhost"}};
};

class SignInBrowserTest : public WithServer, public AppTest {
 protected:
  SignInBrowserTest() : AppTest({}, server.base()), account(server) {
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
    server::set_sign_in_prefix(server::SignInProvider::Microsoft, account.provider_prefix());
  }
  ~SignInBrowserTest() override {
    platform::open_sim::record_only(false);
    platform::open_sim::reset();
    team_setting().set(std::nullopt);
  }

  test::FakeAccount account;
};

TEST_F(SignInBrowserTest, TheBrowserComesBackAndThePersonIsSignedIn) {
  account.set_provider_email("ben@beispiel.de");
  std::string browser_error;
  Json found;
  const auto answer = test::run_sign_in(app, runtime, server::SignInProvider::Microsoft,
                                        {.total = test::kBrowserRunLimit, .connection = 5s}, [&](const std::string& opened) {
                                          SpawnOptions browser;
                                          browser.argv = {"node", (source_dir() / "tests/browser/drive_sign_in.js").string(),
                                                          opened};
                                          browser.out = Output::capture;
                                          browser.err = Output::capture;
                                          auto run = run_process(browser, test::kBrowserRunLimit);
                                          if (!run || !run->status.success()) {
                                            browser_error = run ? run->err : run.error();
                                            return;
                                          }
                                          found = parse_strict(run->out).value_or(Json());
                                        });
  ASSERT_TRUE(browser_error.empty()) << "browser run failed (./dev deps installs chromium and playwright-core):\n"
                                     << browser_error;
  ASSERT_TRUE(answer) << answer.error();
  SCOPED_TRACE(found.dump(2));

  // The browser was opened on the callback server, which sent it on to the provider.
  const auto opened = platform::open_sim::calls();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].at(0).starts_with("http://127.0.0.1:")) << opened[0].at(0);
  EXPECT_EQ(opened[0].at(0).find("state"), std::string::npos);
  EXPECT_TRUE(found["url"].get<std::string>().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(found["title"], "Fast fertig");
  EXPECT_EQ(found["heading"], "Fast fertig");
  EXPECT_EQ(found["text"], "Du kannst dieses Fenster schließen und zurück zu Plappino gehen.");
  EXPECT_NE(found["ground"], "rgba(0, 0, 0, 0)") << "the brand's ground colour reached the page";

  EXPECT_EQ((*answer)["email"], "ben@beispiel.de");
  EXPECT_EQ((*answer)["available"], true);
  const auto install = store::load_install(core_->store);
  ASSERT_TRUE(install);
  EXPECT_EQ(install->email, "ben@beispiel.de");
}

}  // namespace
}  // namespace plappino::app
