/*
 * Pins down which feed entry supplies the headline and how the answer is written as JSON, without
 * network or files.
 */
#include "maintenance/news.h"

#include <gtest/gtest.h>

namespace plappino::maintenance {
namespace {

server::FeedEntry entry(std::string title, std::map<std::string, std::string> platforms,
                        std::optional<std::string> status = std::nullopt) {
  return server::FeedEntry{std::move(title), std::move(platforms), std::move(status)};
}

TEST(NewsChoice, ExactMacVersionFirstThenAnyMacOrAlle) {
  struct Case {
    std::string label;
    std::vector<server::FeedEntry> entries;
    std::optional<std::string> want;
  };
  // Each feed is asked for "1.3.4". Only "mac" is compared with it: in the first case "alle" has
  // the same number and stands earlier, yet "Mac" wins. In the second, "win" does not count at
  // all, and "Alt" wins by standing before "Alle", not by its version.
  const Case cases[] = {
      {"exact mac beats an earlier alle", {entry("Alle", {{"alle", "1.3.4"}}), entry("Mac", {{"mac", "1.3.4"}})},
       "Mac"},
      {"without exact match the first listing mac or alle",
       {entry("Win", {{"win", "1.3.4"}}), entry("Alt", {{"mac", "1.2.0"}}), entry("Alle", {{"alle", "9"}})}, "Alt"},
      {"other status never, even exact", {entry("Beta", {{"mac", "1.3.4"}}, "beta"), entry("Alle", {{"alle", "1"}})},
       "Alle"},
      {"status differing in case", {entry("R", {{"mac", "1.3.4"}}, "Released")}, std::nullopt},
      {"explicit released", {entry("R", {{"mac", "1.3.4"}}, "released")}, "R"},
      {"no platforms never", {entry("Leer", {})}, std::nullopt},
      {"empty feed", {}, std::nullopt},
  };
  // The label names the failing case, since all share one expectation.
  for (const auto& c : cases)
    EXPECT_EQ(choose_news_title(server::Feed{c.entries}, "1.3.4"), c.want) << c.label;
}

// Covers both forms: the bare null and a title whose quotes need escaping.
TEST(NewsChoice, AnswerJson) {
  EXPECT_EQ(news_answer_json(std::nullopt), "null");
  EXPECT_EQ(news_answer_json(NewsAnswer{"1.3.4", "Neu: \"Snippets\""}),
            R"({"version":"1.3.4","title":"Neu: \"Snippets\""})");
}

}  // namespace
}  // namespace plappino::maintenance
