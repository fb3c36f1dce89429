// The news of a new version in the real program's main window: after an
// update the first focus shows the headline that the fake news feed gives
// for the running version, and only once.
#include "base/version.h"
#include "browser/program_pages.h"
#include "platform/open_command.h"
#include "store/settings.h"
#include "support/fake_maintenance.h"

namespace plappino::test {
namespace {

using NewsBannerPage = ProgramPagesTest;

TEST_F(NewsBannerPage, ShowsTheHeadlineForTheRunningVersionOnce) {
  const std::string running(kAppVersion);
  write_data_file("settings.json", store::settings_to_json(store::default_settings()));
  write_data_file("seen-version.txt", std::string("1.3.3"));
  // Before the entry of the running version: one of the previous version
  // and one not yet released.
  serve_news_feed(server_, Json{{"entries", Json::array({
                                                {{"title", "Diktieren in Tabellen"}, {"platforms", {{"mac", "1.3.3"}}}},
                                                {{"title", "Noch geheim"},
                                                 {"status", "draft"},
                                                 {"platforms", {{"mac", running}}}},
                                                {{"title", "Snippets im Team"},
                                                 {"status", "released"},
                                                 {"platforms", {{"mac", running}, {"alle", running}}}},
                                            })}}
                               .dump());
  start();

  auto run = drive_async("drive_news_banner.js");
  at_step("news-page-opened", [] {
    // The click does not wait for the command.
    ASSERT_TRUE(test_support::eventually([] { return !platform::open_sim::calls().empty(); }));
    const auto calls = platform::open_sim::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].back().find("/neuigkeiten/"), std::string::npos) << calls[0].back();
  });
  const Json found = run.get();
  ASSERT_TRUE(found.is_object());

  EXPECT_EQ(found["shown"]["title"], "Neu in Version " + running);
  EXPECT_EQ(found["shown"]["hint"], "Snippets im Team");
  EXPECT_EQ(found["shown"]["buttons"], Json::array({"Ansehen", "Schließen"}));
  EXPECT_EQ(found["hiddenAfterOpen"], true);
  // The running version counts as seen: the next page life asks the
  // program, which does not ask the feed again.
  EXPECT_EQ(found["shownInNextPageLife"], false);
  EXPECT_EQ(read_data_file("seen-version.txt"), running);
  EXPECT_EQ(server_.count("GET", "/neuigkeiten.json"), 1u);
}

}  // namespace
}  // namespace plappino::test
