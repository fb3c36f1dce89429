// Support messages and reviews against the fake server: what the form checks
// refuse before anything is sent, and what goes out when they pass.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

#include "maintenance/support_messages.h"
#include "platform/system_version.h"
#include "server/support.h"
#include "support/fake_maintenance.h"
#include "support/fake_server.h"

namespace plappino::maintenance {
namespace {

using nlohmann::json;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  // The piece is a string because one character can take several bytes: 4000 times "ä" is 8000
  // bytes in UTF-8.
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::simulate_system_version_file(
        "<dict><key>ProductVersion</key><string>14.5</string></dict>");
  }
  // The simulated file is set through a free function and does not end with the fixture, so it is
  // reset here for the tests that follow.
  void TearDown() override { platform::reset_system_version_file(); }
};

struct Sent {
  json body;
};
struct Refused {
  std::string text;
};
using Outcome = std::variant<Sent, Refused>;

// The ASSERT checks leave only this function, so the loop of the caller goes on with its next
// case; the label tells which case failed.
void expect_outcome(test::FakeServer& server, const Result<std::string>& answer, const Outcome& want,
                    const std::string& label) {
  auto sent = server.requests_to("POST", "/v1/support");
  if (auto* refused = std::get_if<Refused>(&want)) {
    ASSERT_FALSE(answer) << label;
    EXPECT_EQ(answer.error(), refused->text) << label;
    // A refusal must come from the form check itself, before a request is made.
    EXPECT_TRUE(sent.empty()) << label;
    return;
  }
  ASSERT_TRUE(answer) << label << ": " << answer.error();
  EXPECT_EQ(*answer, "T-17") << label;
  ASSERT_EQ(sent.size(), 1u) << label;
  // Compares parsed JSON, so the order of the keys does not matter, but a missing or additional
  // field fails the case.
  EXPECT_EQ(json::parse(sent[0].body), std::get<Sent>(want).body) << label;
  EXPECT_FALSE(sent[0].header("Authorization")) << label;
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json") << label;
}

TEST_F(SupportTest, SupportFormChecksAndDocument) {
  const std::string too_short = "Bitte schreib kurz, worum es geht.";
  const std::string too_long = "Bitte fasse dich etwas kürzer, höchstens 4000 Zeichen.";
  auto body = [](std::string category, std::string text) {
    return json{{"category", category},
                {"text", text},
                {"app", "desktop"},
                {"platform", platform::system_name() + " 14.5"},
                {"version", "1.3.4"}};
  };
  struct Case {
    std::string label;
    SupportForm form;
    Outcome want;
  };
  // The document has an "email" key only if an address was given; the case with a blank address
  // expects the key to be absent, not empty.
  json with_mail = body("wunsch", "Mehr Sprachen");
  with_mail["email"] = "ich@example.org";
  const Case cases[] = {
      {"capital category", {"Fehler", "Geht nicht", ""}, Refused{"Bitte wähle, worum es geht."}},
      {"unknown category before the text", {"frage", "", ""}, Refused{"Bitte wähle, worum es geht."}},
      {"two letters in white space", {"fehler", " \n ab \t\n", ""}, Refused{too_short}},
      {"three letters apart", {"fehler", " a b c ", ""}, Sent{body("fehler", "a b c")}},
      {"4000 characters", {"business", repeat("x", 4000), ""}, Sent{body("business", repeat("x", 4000))}},
      {"4001 characters", {"business", repeat("x", 4001), ""}, Refused{too_long}},
      {"4000 in blanks", {"rechnung", "  " + repeat("x", 4000) + "\n", ""},
       Sent{body("rechnung", repeat("x", 4000))}},
      {"umlauts count once", {"sonstiges", repeat("ä", 4000), ""}, Sent{body("sonstiges", repeat("ä", 4000))}},
      {"address trimmed", {"wunsch", "Mehr Sprachen", " ich@example.org\n"}, Sent{with_mail}},
      {"blank address", {"wunsch", "Mehr Sprachen", " \u00a0 "}, Sent{body("wunsch", "Mehr Sprachen")}},
  };
  for (const auto& c : cases) {
    test::FakeServer fresh;
    test::answer_support_tickets(fresh, "T-17");
    server::ApiClient to_fresh = server::build_api_client(fresh.base());
    expect_outcome(fresh, send_support(to_fresh, c.form), c.want, c.label);
  }
}

TEST_F(SupportTest, ReviewFormChecksAndDocument) {
  auto body = [](int rating, bool publish) {
    return json{{"category", "bewertung"}, {"text", "Super Sache"}, {"rating", rating}, {"publish", publish},
                {"app", "desktop"},        {"platform", platform::system_name() + " 14.5"}, {"version", "1.3.4"}};
  };
  const std::string first_name = "Für die Website brauchen wir deinen Vornamen, höchstens 40 Zeichen.";
  // With publish set, role and city are sent even when they are empty, unlike the address, which
  // is left out.
  json published = body(5, true);
  published["name"] = "Anna";
  published["role"] = "";
  published["city"] = "";
  json full = body(4, true);
  full["name"] = "Anna";
  full["role"] = "Ärztin";
  full["city"] = "Bern";
  full["email"] = "a@example.org";
  struct Case {
    std::string label;
    ReviewForm form;
    Outcome want;
  };
  // The stars are checked before the text. Name, job and town matter only for a review that may be
  // published: the town of 100 characters passes unsent in the case with publish false, while 41
  // characters are refused with publish true. The last case shows that the text, the job and the
  // address are trimmed.
  const Case cases[] = {
      {"no stars before the text", {0, "", false, "", "", "", ""}, Refused{"Bitte wähle 1 bis 5 Sterne."}},
      {"six stars", {6, "Super Sache", false, "", "", "", ""}, Refused{"Bitte wähle 1 bis 5 Sterne."}},
      {"two letters", {3, " ok ", false, "", "", "", ""}, Refused{"Bitte schreib ein paar Worte."}},
      {"not published: town unchecked and unsent", {1, "Super Sache", false, "", "", repeat("o", 100), ""},
       Sent{body(1, false)}},
      {"blank first name", {5, "Super Sache", true, "   ", "", "", ""}, Refused{first_name}},
      {"41-character first name", {5, "Super Sache", true, repeat("n", 41), "", "", ""}, Refused{first_name}},
      {"empty job and town", {5, "Super Sache", true, " Anna ", "", "", ""}, Sent{published}},
      {"61-character job", {5, "Super Sache", true, "Anna", repeat("j", 61), "", ""},
       Refused{"Beruf und Ort bitte kurz halten."}},
      {"41-character town", {5, "Super Sache", true, "Anna", "", repeat("o", 41), ""},
       Refused{"Beruf und Ort bitte kurz halten."}},
      {"everything", {4, "\nSuper Sache ", true, "Anna", " Ärztin ", "Bern", " a@example.org "}, Sent{full}},
  };
  for (const auto& c : cases) {
    test::FakeServer fresh;
    test::answer_support_tickets(fresh, "T-17");
    server::ApiClient to_fresh = server::build_api_client(fresh.base());
    expect_outcome(fresh, send_review(to_fresh, c.form), c.want, c.label);
  }
}

TEST_F(SupportTest, UnknownSystemVersionGivesThePlainPlatform) {
  // Without a version file the text is the bare system name, with no blank or version behind it.
  platform::simulate_system_version_file(std::nullopt);
  EXPECT_EQ(platform_text(), platform::system_name());
}

TEST_F(SupportTest, ServerAnswers) {
  const std::string failure = server::support_failure_text();
  // Spelled out once here, as the cases below compare only with the variable.
  EXPECT_EQ(failure, "Senden hat nicht geklappt. Bitte später nochmal oder schreib an hilfe@plappino.de.");
  struct Case {
    test::FakeAnswer answer;
    Result<std::string> want;
    // Long enough for a busy machine, except where the limit is the point.
    std::chrono::milliseconds limit = std::chrono::seconds(30);
  };
  // A ticket is handed on as it came, blanks included, but one of blanks only is a failure. The
  // message of the 429 reaches the user; those of the 403 and the 500 are replaced by the general
  // text, and so is the blank one of the 400. In the last case the answer takes 600 ms against a
  // limit of 300 ms.
  const Case cases[] = {
      {test::json_answer(201, R"({"ticket":" T-1 "})"), " T-1 "},
      {test::json_answer(200, R"({"ticket":"   "})"), fail(failure)},
      {test::json_answer(429, R"({"message":"Zu viele Nachrichten."})"), fail("Zu viele Nachrichten.")},
      {test::json_answer(400, R"({"message":"  "})"), fail(failure)},
      {test::json_answer(403, R"({"message":"Nein."})"), fail(failure)},
      {test::json_answer(500, R"({"message":"Kaputt."})"), fail(failure)},
      {test::json_answer(200, "ticket"), fail(failure)},
      {test::FakeAnswer{.status = 200, .body = R"({"ticket":"late"})", .delay = std::chrono::milliseconds(600)},
       fail(failure), std::chrono::milliseconds(300)},
  };
  for (const auto& c : cases) {
    test::FakeServer fresh;
    fresh.answer("POST", "/v1/support", c.answer);
    server::ApiClient to_fresh = server::build_api_client(fresh.base());
    auto got = server::post_support(to_fresh, Json{{"category", "fehler"}}, c.limit);
    EXPECT_EQ(got, c.want) << c.answer.status << " " << c.answer.body;
    // Sending a support message must not register an installation on the side.
    EXPECT_EQ(fresh.count("POST", "/v1/install"), 0u);
  }
}

}  // namespace
}  // namespace plappino::maintenance
