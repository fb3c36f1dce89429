// The review card and the help tab of the real program in the browser: the
// moment the card asks, follows the dictation counts the program keeps and
// the server's offer; the messages reach the fake server's support path.
#include "browser/program_pages.h"
#include "platform/open_command.h"
#include "support/fake_account.h"
#include "support/fake_maintenance.h"

namespace plappino::test {
namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::string_view kTicket = "<b>T-1</b>";

class HelpPagesTest : public ProgramPagesTest {
 protected:
  HelpPagesTest() {
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
    account_.set_email("anna@beispiel.de");
    offer(true);
    answer_support_tickets(server_, std::string(kTicket));
  }
  ~HelpPagesTest() override {
    platform::open_sim::record_only(false);
    platform::open_sim::reset();
  }

  void offer(bool ask) {
    server_.answer("GET", "/v1/me", json_answer(200, Json{{"usedSeconds", 600},
                                                          {"limitSeconds", 3600},
                                                          {"askReview", ask},
                                                          {"reviewUrl", "https://bewertungen.example/plappino"}}
                                                         .dump()));
  }
  void counts(std::uint32_t ok, std::int64_t first_ago, std::int64_t error_ago = 0) {
    write_data_file("review.json", Json{{"firstOkAt", kNow - first_ago},
                                        {"ok", ok},
                                        {"lastErrorAt", error_ago ? kNow - error_ago : 0},
                                        {"lastOk", true}});
  }
  std::vector<Json> support_bodies() const {
    std::vector<Json> bodies;
    for (const auto& request : server_.requests_to("POST", "/v1/support"))
      bodies.push_back(parse_strict(request.body).value_or(Json()));
    return bodies;
  }

  FakeAccount& account_ = *new FakeAccount(server_);
};

TEST_F(HelpPagesTest, ReviewCardAndSupportForm) {
  counts(19, 30 * kDay);
  start();
  auto run = drive_async("drive_help.js");
  at_step("six-days-23-hours", [&] { counts(20, 7 * kDay - kHour); });
  at_step("seven-days", [&] { counts(20, 7 * kDay); });
  at_step("failed-47-hours", [&] { counts(20, 30 * kDay, 47 * kHour); });
  at_step("failed-49-hours", [&] { counts(20, 30 * kDay, 49 * kHour); });
  at_step("no-offer", [&] { offer(false); });
  at_step("offer-again", [&] { offer(true); });
  at_step("support-refuses", [&] {
    server_.answer("POST", "/v1/support", json_answer(429, R"({"message":"Zu viele Nachrichten. <b>Warte</b> kurz."})"));
  });
  at_step("support-accepts", [&] { answer_support_tickets(server_, std::string(kTicket)); });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));
  ASSERT_TRUE(found.is_object());

  EXPECT_EQ(found["due"], (Json{{"nineteen", false},
                                {"sixDays23Hours", false},
                                {"sevenDays", true},
                                {"failed47Hours", false},
                                {"failed49Hours", true},
                                {"noOffer", false},
                                {"offerAgain", true}}));
  EXPECT_EQ(found["later"]["hidden"], true);
  EXPECT_EQ(found["later"]["stored"]["done"], false);
  EXPECT_GE(found["later"]["stored"]["laterUntil"].get<std::int64_t>(), kNow + 14 * kDay);
  EXPECT_NEAR(found["later"]["days"].get<double>(), 14.0, 0.01);
  EXPECT_EQ(found["later"]["nextDraw"], false);
  EXPECT_EQ(found["later"]["after14Days"], true);

  const Json& two = found["two"];
  EXPECT_EQ(two["stored"], (Json{{"done", true}})) << "a star is the answer";
  EXPECT_EQ(two["thanks"], "Danke, dass du ehrlich bist.");
  EXPECT_EQ(two["lead"], "Was sollen wir besser machen? Wir lesen jede Nachricht.");
  EXPECT_EQ(two["publicButton"], "Lieber öffentlich bewerten");
  EXPECT_EQ(two["publicPrimary"], false);
  EXPECT_EQ(two["publicShown"], true);
  EXPECT_EQ(two["form"], true);
  EXPECT_EQ(two["consent"], false);
  EXPECT_EQ(two["lit"], (Json{true, true, false, false, false}));
  EXPECT_EQ(two["checked"], (Json{"false", "true", "false", "false", "false"}));
  EXPECT_EQ(two["twoLettersDisabled"], true);
  EXPECT_EQ(two["enabled"], true);
  EXPECT_EQ(two["prefilled"], "anna@beispiel.de");
  EXPECT_EQ(two["keptThroughDraw"], true);
  EXPECT_EQ(two["done"], "Deine Nachricht " + std::string(kTicket) +
                             " ist angekommen. Wir lesen sie, veröffentlichen sie aber nicht.");
  EXPECT_EQ(two["afterDone"], false);

  const Json& five = found["five"];
  EXPECT_EQ(five["publicButton"], "Öffentlich bewerten");
  EXPECT_EQ(five["publicPrimary"], true);
  EXPECT_EQ(five["form"], false);
  EXPECT_EQ(five["write"], true);
  EXPECT_EQ(five["writeAfterOpen"], false);
  EXPECT_EQ(five["consentText"],
            "Ihr dürft meinen Text mit Vornamen, Beruf und Ort auf plappino.de und in Werbung für Plappino zeigen. "
            "Zurücknehmen kann ich das jederzeit mit einer Mail an hilfe@plappino.de.");
  EXPECT_EQ(five["signShown"], true);
  EXPECT_EQ(five["emptyNameDisabled"], true);
  EXPECT_EQ(five["untickedEnabled"], true);
  EXPECT_EQ(five["namedEnabled"], true);
  EXPECT_EQ(five["done"], "Deine Nachricht " + std::string(kTicket) +
                              " ist angekommen. Zurücknehmen geht jederzeit mit einer Mail an hilfe@plappino.de.");

  EXPECT_EQ(found["publicPage"],
            "Die Seite für Bewertungen ist im Browser offen. Danke, dass du dir die Zeit nimmst.");
  EXPECT_EQ(found["never"]["shown"], true);
  EXPECT_EQ(found["never"]["hidden"], true);
  EXPECT_EQ(found["never"]["stored"]["done"], true);
  EXPECT_EQ(found["never"]["nextDraw"], false);

  const auto bodies = support_bodies();
  ASSERT_EQ(bodies.size(), 5u) << "two reviews, a refused and two accepted support messages";
  EXPECT_EQ(bodies[0]["category"], "bewertung");
  EXPECT_EQ(bodies[0]["rating"], 2);
  EXPECT_EQ(bodies[0]["publish"], false);
  EXPECT_EQ(bodies[0]["text"], "Zu langsam am Morgen.");
  EXPECT_EQ(bodies[0]["email"], "anna@beispiel.de");
  EXPECT_FALSE(bodies[0].contains("name"));
  EXPECT_EQ(bodies[1]["rating"], 5);
  EXPECT_EQ(bodies[1]["publish"], true);
  EXPECT_EQ(bodies[1]["name"], "Anna");
  EXPECT_EQ(bodies[1]["role"], "Ärztin");
  EXPECT_EQ(bodies[1]["city"], "");
  EXPECT_EQ(bodies[2]["category"], "fehler");
  EXPECT_EQ(bodies[2]["text"], "Der Export hängt bei langen Meetings.");
  EXPECT_EQ(bodies[2]["email"], "anna@beispiel.de");
  EXPECT_EQ(bodies[4]["category"], "wunsch");
  EXPECT_FALSE(bodies[4].contains("email"));

  const Json& help = found["help"];
  EXPECT_EQ(help["sendDisabled"], true);
  EXPECT_EQ(help["need"], true);
  EXPECT_EQ(help["prefilled"], "anna@beispiel.de");
  EXPECT_EQ(help["shortDisabled"], true);
  EXPECT_EQ(help["readyEnabled"], true);
  EXPECT_EQ(help["needWhenReady"], false);
  EXPECT_EQ(help["chosen"], Json{"fehler"});
  EXPECT_EQ(help["refusal"], "Zu viele Nachrichten. <b>Warte</b> kurz.");
  EXPECT_EQ(help["thanks"], "Danke, dein Anliegen " + std::string(kTicket) + " ist angekommen.");
  EXPECT_EQ(help["mailHint"], true);
  EXPECT_EQ(help["again"], (Json{{"form", true}, {"done", false}, {"text", ""}, {"chosen", 0},
                                 {"email", "anna@beispiel.de"}, {"error", false}}));
  EXPECT_EQ(help["mailHintWithoutAddress"], false);
  EXPECT_EQ(help["backTo"], "verlauf");
  EXPECT_EQ(platform::open_sim::calls(), (std::vector<std::vector<std::string>>{
                                             {"https://bewertungen.example/plappino"}, {"https://plappino.de/hilfe/"}}));

  EXPECT_EQ(found["hostile"]["bold"], 0);
}

}  // namespace
}  // namespace plappino::test
