/*
 * Runs fetch_me, read_review_offer and refresh_me against a fake server whose answer to GET /v1/me
 * the tests choose. The fetch helper sets that answer and makes the call with the fixture's client
 * and install store. The tests then look in three places: the returned MeState, the identity in
 * the install store, and the team snippets file in the fixture's folder. Those writes do not
 * depend on the call's success: an answer that parses but has no usable quota still changes the
 * identity and the snippets before the call fails, while an answer that is not JSON changes
 * nothing.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/me.h"
#include "server_fixture.h"
#include "store/team_snippets.h"

namespace plappino::server {
namespace {

using test::json_answer;

class MeTest : public ServerTest {
 protected:
  // Must name the same file the store writes, or the checks that it is gone would pass for
  // nothing. TeamSnippetsAreSavedOrRemoved guards against that by asserting that the file exists
  // right after a save.
  std::filesystem::path snippets_file() const { return folder / "team-snippets.json"; }

  std::expected<MeState, ApiError> fetch(std::string body) {
    server.answer("GET", "/v1/me", json_answer(200, std::move(body)));
    return fetch_me(client, install_store);
  }
};

TEST_F(MeTest, QuotaAndReviewOffer) {
  // The spaces around the address are trimmed before it is judged, and whole numbers such as 600
  // come back as doubles.
  auto me = fetch(R"({"usedSeconds":12,"limitSeconds":600,"askReview":true,"reviewUrl":" https://r.example/x "})");
  ASSERT_TRUE(me) << describe(me.error());
  EXPECT_EQ(me->quota, (Quota{12.0, 600.0}));
  EXPECT_EQ(me->review, ReviewOffer{"https://r.example/x"});
  EXPECT_EQ(server.requests_to("GET", "/v1/me").at(0).header("Authorization"), "Bearer install-1.token-1");
}

TEST_F(MeTest, ReviewOfferAndItsAddress) {
  struct Case {
    const char* answer;
    std::optional<ReviewOffer> expected;
  };
  // The prefix has 18 characters, and 18 + 283 = 301, one more than the longest address accepted.
  const std::string long_url = "https://r.example/" + std::string(283, 'a');  // 301 bytes
  const std::vector<Case> cases = {
      {R"({})", std::nullopt},
      {R"({"askReview":false,"reviewUrl":"https://r.example"})", std::nullopt},
      {R"({"askReview":"true"})", std::nullopt},
      {R"({"askReview":true})", ReviewOffer{}},
      {R"({"askReview":true,"reviewUrl":"http://r.example/x"})", ReviewOffer{}},
      {R"({"askReview":true,"reviewUrl":"https://"})", ReviewOffer{}},
      {R"({"askReview":true,"reviewUrl":"https://a"})", ReviewOffer{"https://a"}},
      {R"({"askReview":true,"reviewUrl":"https://r.example/a b"})", ReviewOffer{}},
      {R"({"askReview":true,"reviewUrl":"https://r.example/\u0090"})", ReviewOffer{}},
      {R"({"askReview":true,"reviewUrl":"https://r.example/\u007f"})", ReviewOffer{}},
      {R"({"askReview":true,"reviewUrl":"https://r.example/\u2003x"})", ReviewOffer{}},
      {R"({"askReview":true,"reviewUrl":7})", ReviewOffer{}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_review_offer(Json::parse(c.answer)), c.expected) << c.answer;
  Json with_long = {{"askReview", true}, {"reviewUrl", long_url}};
  EXPECT_EQ(read_review_offer(with_long), ReviewOffer{});
  with_long["reviewUrl"] = long_url.substr(1);
  EXPECT_EQ(read_review_offer(with_long), ReviewOffer{});
  with_long["reviewUrl"] = long_url.substr(0, 300);
  EXPECT_EQ(read_review_offer(with_long), ReviewOffer{long_url.substr(0, 300)});
}

TEST_F(MeTest, SwissOfferIsStoredWhenFitForTheToken) {
  struct Case {
    const char* answer;
    std::optional<std::string> swiss;
    bool offered;
  };
  // swiss_offered becomes true through the flag or through a fit address alone, as the second row
  // shows. An unfit address is dropped without touching the flag: ftp with the flag gives no
  // address but true, http without it gives false. Plain http passes for the loopback address.
  const std::vector<Case> cases = {
      {R"({"usedSeconds":0,"swiss":" https://ch.example/ ","swissOffered":true})", "https://ch.example/", true},
      {R"({"usedSeconds":0,"swiss":"https://ch.example"})", "https://ch.example", true},
      {R"({"usedSeconds":0,"swiss":" ","swissOffered":false})", std::nullopt, false},
      {R"({"usedSeconds":0,"swissOffered":true})", std::nullopt, true},
      {R"({"usedSeconds":0,"swiss":5,"swissOffered":"yes"})", std::nullopt, false},
      // An address that would carry the token in the clear or elsewhere.
      {R"({"usedSeconds":0,"swiss":"http://ch.example"})", std::nullopt, false},
      {R"({"usedSeconds":0,"swiss":"ftp://ch.example","swissOffered":true})", std::nullopt, true},
      {R"({"usedSeconds":0,"swiss":"http://127.0.0.1:9"})", "http://127.0.0.1:9", true},
      {R"(null)", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The result is ignored because the null answer fails for want of a quota, yet must still
    // reset the fields. The rows share one identity, so the third also proves that the second
    // row's address is cleared.
    fetch(c.answer);
    auto identity = stored();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->swiss, c.swiss);
    EXPECT_EQ(identity->swiss_offered, c.offered);
  }
}

TEST_F(MeTest, TeamSnippetsAreSavedOrRemoved) {
  ASSERT_TRUE(fetch(R"({"usedSeconds":0,"teamSnippets":[{"cue":"mfg","text":"Mit freundlichen Grüßen"}]})"));
  EXPECT_EQ(store::load_team_snippets(folder.path()),
            (std::vector<Snippet>{{"mfg", "Mit freundlichen Grüßen"}}));

  // One entry without a text rejects the whole list, including the good entry before it, and
  // counts like no list at all.
  for (const char* answer : {R"({"usedSeconds":0})", R"({"usedSeconds":0,"teamSnippets":null})",
                             R"({"usedSeconds":0,"teamSnippets":[{"cue":"a","text":"b"},{"cue":"x"}]})"}) {
    // Saved anew for each answer, since the previous one removed the file.
    store::save_team_snippets(folder.path(), {{"a", "b"}});
    ASSERT_TRUE(std::filesystem::exists(snippets_file()));
    ASSERT_TRUE(fetch(answer));
    EXPECT_FALSE(std::filesystem::exists(snippets_file())) << answer;
  }
}

// A quota given as the string "12" counts as missing.
TEST_F(MeTest, AnswerWithoutQuotaFailsAfterItsWrites) {
  for (const char* answer : {R"({"swiss":"https://ch.example","teamSnippets":[{"cue":"a","text":"b"}]})",
                             R"({"usedSeconds":"12","swiss":"https://ch.example","teamSnippets":[{"cue":"a","text":"b"}]})"}) {
    SCOPED_TRACE(answer);
    // Keeps the second round from passing on the file the first one wrote. In the first round
    // there is nothing to remove, which is no error.
    std::filesystem::remove(snippets_file());
    auto me = fetch(answer);
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error(), temporary_error(kConnectionText));
    EXPECT_EQ(stored()->swiss, "https://ch.example");
    EXPECT_TRUE(std::filesystem::exists(snippets_file()));
  }
}

// null is valid JSON, so it counts as an answer with every field absent, unlike the bodies in
// UnreadableAnswerWritesNothing.
TEST_F(MeTest, NullAnswerClearsAndFails) {
  store::save_team_snippets(folder.path(), {{"a", "b"}});
  auto me = fetch("null");
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error(), temporary_error(kConnectionText));
  EXPECT_FALSE(stored()->swiss_offered);
  EXPECT_FALSE(std::filesystem::exists(snippets_file()));
}

TEST_F(MeTest, UnreadableAnswerWritesNothing) {
  store::save_team_snippets(folder.path(), {{"a", "b"}});
  // The last body begins with a complete object, but the text after it makes the whole answer
  // unreadable.
  for (std::string body : {"", "<html>", R"({"usedSeconds":1} x)"}) {
    auto me = fetch(body);
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error(), temporary_error(kConnectionText));
    EXPECT_TRUE(std::filesystem::exists(snippets_file()));
  }
}

TEST_F(MeTest, RepeatedQuotaKeyKeepsTheLaterValue) {
  auto me = fetch(R"({"usedSeconds":1,"usedSeconds":2})");
  ASSERT_TRUE(me);
  EXPECT_EQ(me->quota.used_seconds, 2.0);
}

TEST_F(MeTest, SwissFieldsNeverReachANewerIdentity) {
  // Another request re-registered while /v1/me was in flight.
  server.handle("GET", "/v1/me", [&](const test::RecordedRequest&) {
    store::Install newer{.install_id = "newer", .token = "t", .server = server.base(),
                         .email = std::nullopt, .relogin = std::nullopt};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return an answer.
    EXPECT_TRUE(store::store_install(install_store, newer));
    return json_answer(200, R"({"usedSeconds":0,"swiss":"https://ch.example","swissOffered":true})");
  });
  // The call itself succeeds; only the swiss fields are dropped, because the stored identity is no
  // longer the one the request went out with.
  ASSERT_TRUE(fetch_me(client, install_store));
  auto identity = stored();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->install_id, "newer");
  EXPECT_FALSE(identity->swiss);
  EXPECT_FALSE(identity->swiss_offered);
}

TEST_F(MeTest, RefreshAppliesOnlySuccess) {
  int applied = 0;
  server.answer("GET", "/v1/me", json_answer(500, "{}"));
  refresh_me(client, install_store, [&](MeState) { ++applied; });
  // Read straight after the call, so the callback has to run before refresh_me returns.
  EXPECT_EQ(applied, 0);
  server.answer("GET", "/v1/me", json_answer(200, R"({"usedSeconds":3})"));
  refresh_me(client, install_store, [&](MeState me) {
    ++applied;
    EXPECT_EQ(me.quota.used_seconds, 3.0);
  });
  EXPECT_EQ(applied, 1);
}

}  // namespace
}  // namespace plappino::server
