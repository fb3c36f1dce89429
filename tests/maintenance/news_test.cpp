// The news of a new version against the fake site: shown once, and the
// version counts as seen only once the site answered.
#include <gtest/gtest.h>

#include "maintenance/news.h"
#include "store/test_folder.h"
#include "support/fake_bombs.h"
#include "support/fake_maintenance.h"
#include "support/fake_server.h"

namespace plappino::maintenance {
namespace {

// Checks whats_new against a feed on a fake site, with the last seen version kept in
// seen-version.txt in a temporary folder. A call that finds the running version 1.3.4 in that file
// returns without a request. Otherwise it fetches the feed and, after a successful answer, writes
// 1.3.4 to the file even if the feed yields no entry. A failed request leaves the file alone, so
// the next call can try again.
constexpr const char* kFeed =
    R"({"entries":[{"title":"Für alle","platforms":{"alle":"1.3.0"}},)"
    R"({"title":"Snippets im Team","platforms":{"mac":"1.3.4"},"status":null}]})";

class NewsTest : public ::testing::Test {
 protected:
  std::string feed_url() const { return site.base() + "/neuigkeiten.json"; }
  // Tells a missing file (nullopt) from one with content, which is how the tests see that nothing
  // was written.
  std::optional<std::string> seen() const {
    if (!std::filesystem::exists(folder / "seen-version.txt")) return std::nullopt;
    return store::read_file(folder / "seen-version.txt");
  }

  test::FakeServer site;
  store::TestFolder folder;
};

TEST_F(NewsTest, FirstCallShowsTheEntryTheSecondNothing) {
  test::serve_news_feed(site, kFeed);
  store::write_file(folder / "seen-version.txt", "1.2.9");
  // Both entries are newer than 1.2.9, yet only the one for 1.3.4 is returned.
  EXPECT_EQ(whats_new(folder.path(), feed_url()), (NewsAnswer{"1.3.4", "Snippets im Team"}));
  EXPECT_EQ(seen(), "1.3.4");
  EXPECT_EQ(whats_new(folder.path(), feed_url()), std::nullopt);
  // Still one request after two calls: the second was settled by the file alone.
  EXPECT_EQ(site.count("GET", "/neuigkeiten.json"), 1u);
  const auto request = site.requests_to("GET", "/neuigkeiten.json")[0];
  EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(NewsTest, SeenVersionWithLineEndOrBlanksCountsAsSeen) {
  test::serve_news_feed(site, kFeed);
  for (const char* text : {"1.3.4\n", "  1.3.4 "}) {
    store::write_file(folder / "seen-version.txt", text);
    EXPECT_EQ(whats_new(folder.path(), feed_url()), std::nullopt) << text;
  }
  EXPECT_EQ(site.count("GET", "/neuigkeiten.json"), 0u);
}

TEST_F(NewsTest, UnreachableOrRefusedFeedShowsNothingAndWritesNothing) {
  site.answer("GET", "/neuigkeiten.json", test::json_answer(404, "{}"));
  EXPECT_EQ(whats_new(folder.path(), feed_url()), std::nullopt);
  // The body is a good feed, so only the status can be the reason for refusing it.
  site.answer("GET", "/neuigkeiten.json", test::json_answer(500, kFeed));
  EXPECT_EQ(whats_new(folder.path(), feed_url()), std::nullopt);
  site.answer("GET", "/neuigkeiten.json",
              test::FakeAnswer{.status = 200, .body = kFeed, .delay = std::chrono::milliseconds(600)});
  // The answer comes after 600 ms and the limit is 200 ms, so the call gives up first.
  EXPECT_EQ(whats_new(folder.path(), feed_url(), std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_EQ(whats_new(folder.path(), "http://127.0.0.1:1/neuigkeiten.json"), std::nullopt);
  EXPECT_EQ(seen(), std::nullopt);
}

TEST_F(NewsTest, AnsweredButUnusableFeedShowsNothingButCountsAsSeen) {
  // One body that is not JSON, one without entries, and one whose entry has the key "title" twice.
  for (const char* body : {"<html>", R"({"entries":[]})", R"({"entries":[{"title":"x","title":"y"}]})"}) {
    // The round before left 1.3.4 in the file; without removing it the next call would return
    // before asking the site.
    std::filesystem::remove(folder / "seen-version.txt");
    test::serve_news_feed(site, body);
    EXPECT_EQ(whats_new(folder.path(), feed_url()), std::nullopt) << body;
    EXPECT_EQ(seen(), "1.3.4") << body;
  }
}

TEST_F(NewsTest, AFeedPastItsCapIsABrokenFeed) {
  // A real feed padded past the cap would be read whole without one.
  const std::string padded = std::string(kFeed).insert(1, R"("pad":")" + std::string(kNewsFeedMaxBytes, 'x') + "\",");
  // The pad is inserted at position 1, right after the opening brace, so the padded feed stays
  // valid JSON and only its size can make it fail.
  for (const test::FakeAnswer& answer : {test::gzip_bomb(4096), test::endless_answer(), test::json_answer(200, padded)}) {
    std::filesystem::remove(folder / "seen-version.txt");
    site.answer("GET", "/neuigkeiten.json", answer);
    EXPECT_EQ(whats_new(folder.path(), feed_url()), std::nullopt);
    EXPECT_EQ(seen(), "1.3.4");
  }
}

TEST_F(NewsTest, InvalidUtf8IsReplacedNotRefused) {
  // The byte FF cannot occur in UTF-8; it comes back as U+FFFD, the bytes EF BF BD, and the rest
  // of the title is kept.
  test::serve_news_feed(site, "{\"entries\":[{\"title\":\"Neu \xff\",\"platforms\":{\"mac\":\"1.3.4\"}}]}");
  EXPECT_EQ(whats_new(folder.path(), feed_url()), (NewsAnswer{"1.3.4", "Neu \xEF\xBF\xBD"}));
}

}  // namespace
}  // namespace plappino::maintenance
