// The team archive card of the real program in the browser, against the
// fake server's archive: the recovery key made by the program itself joins
// this computer again after it forgot the key.
#include <regex>

#include "browser/hostile_text.h"
#include "browser/program_pages.h"
#include "platform/open_command.h"
#include "platform/pasteboard.h"
#include "support/fake_archive.h"

namespace plappino::test {
namespace {

class ArchivePagesTest : public ProgramPagesTest {
 protected:
  FakeArchive& archive_ = *new FakeArchive(server_);
};

TEST_F(ArchivePagesTest, MemberAndManagerViewsKeyPairingSwitchesSlackForgetAndJoin) {
  archive_.set_role("member");
  archive_.set_team_name(std::string(kHostile));
  start();
  auto run = drive_async("drive_archive.js");
  at_step("manager", [&] { archive_.set_role("admin"); });
  std::optional<std::string> copied;
  at_step("copied", [&] { copied = platform::pasteboard_text().value_or(std::nullopt); });
  at_step("member-again", [&] { archive_.set_role("member"); });
  at_step("no-team", [&] { archive_.leave_team(); });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));
  ASSERT_TRUE(found.is_object());

  EXPECT_EQ(found["member"]["parts"], Json{"teamArchive"});
  EXPECT_EQ(found["member"]["text"], "Die Verwaltung deines Teams kann das Archiv einschalten.");
  EXPECT_EQ(found["manager"]["parts"], (Json{"teamArchive", "taOff"}));
  EXPECT_EQ(found["manager"]["text"], "Meetings von „" + std::string(kHostile) +
                                        "“ verschlüsselt ablegen und später im Browser lesen. Nur ihr könnt sie "
                                        "lesen, auch wir nicht.");

  EXPECT_EQ(found["enableQuestion"]["confirm"], "Einschalten");
  EXPECT_EQ(found["enableQuestion"]["text"],
            "Archiv einschalten? Du bekommst gleich einen Wiederherstellungsschlüssel. Ohne ihn und ohne gekoppeltes "
            "Gerät ist das Archiv nicht mehr lesbar, auch für uns nicht.");
  EXPECT_EQ(found["afterDecline"], (Json{"teamArchive", "taOff"}));
  EXPECT_EQ(server_.count("POST", "/v1/archive/setup"), 1u);

  const Json& enabled = found["enabled"];
  EXPECT_EQ(enabled["parts"], (Json{"teamArchive", "taSecret", "taOn", "taTeamSlackRow"}));
  EXPECT_EQ(enabled["title"], "Wiederherstellungsschlüssel");
  const std::string key = enabled["key"];
  EXPECT_TRUE(std::regex_match(key, std::regex("[A-Z2-7]{4}(-[A-Z2-7]{4}){7}"))) << key;
  EXPECT_EQ(enabled["hint"],
            "Jetzt sicher aufbewahren, zum Beispiel im Passwort-Manager. Er wird nur dieses eine Mal gezeigt.");
  EXPECT_EQ(enabled["text"], "Neue Meetings landen verschlüsselt im Archiv von „" + std::string(kHostile) + "“.");
  EXPECT_EQ(enabled["slackPlaceholder"], "https://hooks.slack.com/services/…");

  EXPECT_EQ(found["keptKey"], key) << "a redraw keeps the shown key";
  EXPECT_EQ(found["keptShown"], true);
  const std::string storage = found["storage"];
  EXPECT_EQ(storage.find(key.substr(0, 4)), std::string::npos) << storage;
  EXPECT_EQ(found["copied"], "Kopiert");
  EXPECT_EQ(copied, key);

  EXPECT_TRUE(std::regex_match(found["pairing"]["code"].get<std::string>(),
                               std::regex("[A-Z2-7]{4}(-[A-Z2-7]{4}){3}")));
  EXPECT_EQ(found["pairing"]["hint"], "Im Browser unter https://plappino.de/app/ eingeben. Gilt 10 Minuten und nur einmal.");
  EXPECT_EQ(archive_.open_pairings(), 1u);

  EXPECT_EQ(found["switches"]["shareMeetings"], false);
  EXPECT_EQ(found["switches"]["dictations"], true);
  EXPECT_TRUE(archive_.mail());

  EXPECT_EQ(found["slackRefused"]["toast"],
            "Bitte die Webhook-Adresse aus Slack einfügen (beginnt mit https://hooks.slack.com/services/).");
  EXPECT_EQ(found["slackRefused"]["kept"], "https://example.com/hook");
  EXPECT_EQ(found["slackSaved"]["toast"], "Slack ist eingetragen");
  EXPECT_EQ(found["slackSaved"]["input"], "");
  EXPECT_EQ(found["slackSaved"]["placeholder"], "Eingetragen. Neue Adresse oder leer zum Abschalten.");
  EXPECT_EQ(found["slackOff"]["toast"], "Slack ist aus");
  EXPECT_EQ(found["slackOff"]["placeholder"], "https://hooks.slack.com/services/…");
  EXPECT_EQ(found["teamSlack"]["toast"], "Gesichert");
  EXPECT_EQ(found["teamSlack"]["state"], "Ist eingetragen.");
  EXPECT_EQ(found["teamSlack"]["input"], "");
  EXPECT_EQ(archive_.slack(), "https://hooks.slack.com/services/T1/B1/team");

  EXPECT_EQ(found["forgetQuestion"]["text"],
            "Den Archiv-Schlüssel auf diesem Computer vergessen? Danach musst du ihn neu koppeln.");
  EXPECT_EQ(found["forgetQuestion"]["confirm"], "Vergessen");
  EXPECT_EQ(found["forgotten"]["parts"], (Json{"teamArchive", "taJoin"})) << "the key is hidden";
  EXPECT_EQ(found["forgotten"]["text"],
            "Dieser Computer braucht den Schlüssel: Code von einem gekoppelten Gerät oder den "
            "Wiederherstellungsschlüssel eingeben.");
  EXPECT_EQ(found["wrongCode"]["toast"],
            "Bitte den Code (16 Zeichen) oder den Wiederherstellungsschlüssel (32 Zeichen) eingeben.");
  EXPECT_EQ(found["wrongCode"]["kept"], "ABCD EFGH");
  EXPECT_EQ(found["joined"]["toast"], "Gekoppelt");
  EXPECT_EQ(found["joined"]["input"], "");
  EXPECT_EQ(found["joined"]["parts"], (Json{"teamArchive", "taOn", "taTeamSlackRow"}));

  EXPECT_EQ(found["memberOn"], (Json{"teamArchive", "taOn"}));
  EXPECT_EQ(found["noTeam"], Json::array());
  EXPECT_EQ(found["hostile"]["images"], 0);
  EXPECT_EQ(found["hostile"]["hacked"], false);
}

}  // namespace
}  // namespace plappino::test
