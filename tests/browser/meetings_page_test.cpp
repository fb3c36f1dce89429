// The meetings tab and a meeting's detail in chromium against the running
// program, over meetings written as fixtures into the temporary HOME.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/core.h"
#include "browser/program_pages.h"
#include "meetings/calendar_cache.h"
#include "meetings/calendar_connection.h"
#include "meetings/calendar_refresh.h"
#include "platform/open_command.h"
#include "platform/pasteboard.h"
#include "platform/sound_machine.h"
#include "recordings/meta.h"
#include "server/http_client.h"
#include "server/loopback.h"
#include "store/paths.h"
#include "support/fake_account.h"
#include "support/fake_calendar.h"

namespace plappino::test {
namespace {

namespace fs = std::filesystem;
using recordings::Line;
using recordings::Meta;
using recordings::RecordingKind;
using recordings::RecordingState;

// In milliseconds, like the created, ended, due and retry times below. The times inside a
// transcript Line are in seconds.
constexpr std::uint64_t kMinute = 60'000;
// Tuesday 10 March 2026, 10:00 in Berlin: the fixture's "now".
constexpr std::uint64_t kStart = 1'773'133'200'000;
// Hostile outside texts: each must show literally and make no element.
constexpr const char* kHostileTitle = "Planung <img src=x onerror=\"window.pwned=true\">";
// The bare & also shows up text that was escaped twice, which would read &amp; on the page.
constexpr const char* kHostileLine = "<b>fett</b> & <script>window.pwned=true</script>";
constexpr const char* kHostileName = "<i>Carla</i>";
constexpr const char* kHostileStop = "Das Mikrofon <u>fehlt</u>.";
constexpr const char* kHostileRefusal = "<b>Abgelehnt</b>";
constexpr const char* kHostileSummary = "Wir planen den <b>Umzug</b>.";
constexpr const char* kHostileSection = "<i>Stand</i>";
constexpr const char* kHostileItem = "Vertrag <u>fehlt</u>";
constexpr const char* kHostileAttendee = "Bernd <img src=x onerror=\"window.pwned=true\">";
// Handed to the scripts as the number of rows; keep it equal to the meetings
// write_fixture_meetings() writes.
constexpr int kFixtureMeetings = 5;

// Sets just what the fixtures share. End time, lines, minutes and event are left to the caller,
// and the id doubles as the folder name in write_meeting().
Meta meeting(const std::string& id, std::uint64_t created_at, RecordingState state) {
  Meta meta;
  meta.id = id;
  meta.kind = RecordingKind::meeting;
  meta.state = state;
  meta.created_at = created_at;
  meta.language = "de";
  return meta;
}

// Not yet due again, so the queue leaves it as written.
void retry_later(Meta& meta) {
  meta.attempts = 1;
  // 11:00 on the fixture's clock, an hour after "now".
  meta.next_try = kStart + 60 * kMinute;
}

// Meetings are put on disk before start(), and the checks read the files back, so they see what
// the program stored and not just what the page shows.
class MeetingsPage : public ProgramPagesTest {
 protected:
  // server_ belongs to the base class and is therefore built before account_, which needs it.
  MeetingsPage() : account_(server_) {
    // The fixtures count from kStart, the program's clock from kNow; if the two drifted apart,
    // "heute" and the due times below would be wrong.
    static_assert(kStart == kNow);
    account_.set_email("ich@sonnenhof.de");
  }

  // Returns void because the ASSERT macros cannot be used in a function that returns a value.
  void write_meeting(const Meta& meta) {
    const auto folder = store::recordings_dir() / meta.id;
    fs::create_directories(folder);
    ASSERT_TRUE(recordings::write_meta(folder, meta));
  }
  // A plan that has not begun: nobody sent to, no attempts, not stopped. Recipients and due time,
  // in milliseconds, are what the tests vary.
  static Json share_plan(Json pending, std::uint64_t due) {
    return Json{{"key", std::string(43, 'k')}, {"pending", std::move(pending)}, {"due", due},
                {"auto", true},  {"stopped", false}, {"sent", Json::array()}, {"expiresAt", nullptr},
                {"attempts", 0}, {"nextTry", 0},     {"error", nullptr},      {"failed", false}};
  }
  Json share_file(const std::string& id) const {
    return Json::parse(read_data_file(fs::path("recordings") / id / "share.json"));
  }
  Json stored_settings() const { return Json::parse(read_data_file("settings.json")); }

  // Five meetings, newest first in the list:
  // - finished at 09:00, minutes in sections, three speakers (the own voice,
  //   one with a hint matching a calendar name, one named), a line at
  //   3725.6 s, a plan that waits until 10:10, transcribed by the Swiss server;
  // - finished at 08:00, the three lists, speakers without any time, a plan;
  // - waiting for the server since 07:00, 90 s;
  // - stopped early at 06:00 after 29 s, being written;
  // - refused by the server yesterday, 30 s.
  void write_fixture_meetings() {
    Meta full = meeting("m-full", kStart - 60 * kMinute, RecordingState::done);
    // By the clock this meeting lasted 50 minutes, but the list shows 62: with lines present the
    // length comes from the end of the last one, 3730 s.
    full.ended_at = kStart - 10 * kMinute;
    full.node = server_.base();
    // Makes this label the own voice, shown as "Ich" in the transcript and the speaker list.
    full.me = "Sprecher 1";
    // Speaking time is 8 s, 12 s and 4.4 s, 24.4 s in all, which gives the 33, 49 and 18 %
    // expected later. The first two lines follow each other from one speaker and are joined into
    // one paragraph.
    full.lines = {Line{"Sprecher 1", 0, 4, "Hallo zusammen."}, Line{"Sprecher 1", 4, 8, "Wir fangen an."},
                  Line{"Sprecher 2", 8, 20, kHostileLine}, Line{"Sprecher 3", 3725.6, 3730, "Tschüss."}};
    recordings::Summary minutes;
    minutes.title = kHostileTitle;
    minutes.summary = kHostileSummary;
    minutes.decisions = {"steht nicht da: die Abschnitte gelten"};
    // The second section has no items and must not appear in the detail, not even as a heading.
    minutes.sections = {{kHostileSection, {"Räume gefunden", kHostileItem}}, {"Leer", {}}};
    // Just a first name. It matches the attendee "Anna Berg", so the page offers the full calendar
    // name as a suggestion and does not apply it by itself.
    minutes.names = {{"Sprecher 2", "Anna", 0.9}};
    minutes.template_ = "teamrunde";
    full.summary = minutes;
    full.event = recordings::Event{};
    full.event->title = "Umzug";
    full.event->attendees = {{"Anna Berg", "anna@sonnenhof.de"}, {kHostileAttendee, "bernd@extern.de"}};
    write_meeting(full);
    // Joined by hand, which gives valid JSON as long as kHostileName holds no quotation mark or
    // backslash.
    write_data_file("recordings/m-full/names.json", std::string(R"({"Sprecher 3":")") + kHostileName + "\"}");
    // Due at 10:10, after "now", so the plan is still waiting when the page opens it.
    write_data_file("recordings/m-full/share.json", share_plan({"anna@sonnenhof.de"}, kStart + 10 * kMinute));

    Meta lists = meeting("m-lists", kStart - 120 * kMinute, RecordingState::done);
    lists.ended_at = kStart - 100 * kMinute;
    // Start equals end, so the total speaking time is zero and a share cannot be had by plain
    // division. The last line ends at 6 s, hence "unter 1 Min." despite the 20 minutes between
    // start and end.
    lists.lines = {Line{"Sprecher 1", 5, 5, "Eins."}, Line{"Sprecher 2", 6, 6, "Zwei."}};
    recordings::Summary three;
    three.title = "Jour fixe";
    // Decisions and questions are filled and the remaining list is left empty, so its heading has
    // to be missing from the detail.
    three.decisions = {"Wir machen es."};
    three.questions = {"Wer zahlt?"};
    lists.summary = three;
    lists.event = recordings::Event{};
    lists.event->title = "Jour fixe";
    lists.event->attendees = {{"Anna Berg", "anna@sonnenhof.de"}};
    write_meeting(lists);
    write_data_file("recordings/m-lists/share.json", share_plan({"anna@sonnenhof.de"}, kStart + 5 * kMinute));

    Meta waiting = meeting("m-waiting", kStart - 180 * kMinute, RecordingState::pending);
    // 90 s is 1.5 minutes and shows as 2. Without lines, the length is end minus start.
    waiting.ended_at = waiting.created_at + 90'000;
    waiting.error = "Keine Verbindung zum Plappino-Server.";
    retry_later(waiting);
    write_meeting(waiting);

    // Pending like m-waiting, but without an error: the row says "wird geschrieben …" instead of
    // "wird nachgeholt".
    Meta stopped = meeting("m-stopped", kStart - 240 * kMinute, RecordingState::pending);
    // 29 s lies just under the half minute, while the 30 s of m-refused already show as 1 minute.
    stopped.ended_at = stopped.created_at + 29'000;
    retry_later(stopped);
    write_meeting(stopped);
    // The file holds the reason for the early stop: the list adds "vorzeitig gestoppt" and the
    // detail shows the text itself.
    write_data_file("recordings/m-stopped/stopped", std::string(kHostileStop));

    Meta refused = meeting("m-refused", kStart - 24 * 60 * kMinute, RecordingState::pending);
    refused.ended_at = refused.created_at + 30'000;
    // Turns a pending meeting into a refused one: the row says "nicht angenommen", and the detail
    // shows the error with a button to try again.
    refused.failed = true;
    refused.error = kHostileRefusal;
    write_meeting(refused);
  }

  FakeAccount account_;
};

TEST_F(MeetingsPage, ListBannerNoticeDetectionAndOwnTemplate) {
  // Undoes the address set by the constructor. It has to happen before start(), so that the
  // program comes up signed out and without a team.
  account_.set_email(std::nullopt);
  write_fixture_meetings();
  start();
  auto run = drive_async("drive_meetings_list.js", {{"rows", kFixtureMeetings}});
  // Read from settings.json while the script waits, so this proves the choices reached the disk
  // and not just the page.
  at_step("saved", [&] {
    EXPECT_EQ(stored_settings()["meetingTemplate"], "baustelle");
    EXPECT_EQ(stored_settings()["detectMeetings"], false);
  });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));

  // Newest first, lengths rounded to minutes, the early stop; the banner
  // with the first waiting meeting's error.
  EXPECT_EQ(found["list"]["rows"],
            (Json{{{"meta", "heute, 09:00 · 62 Min."}, {"status", "Ansehen ›"}, {"title", kHostileTitle}},
                  {{"meta", "heute, 08:00 · unter 1 Min."}, {"status", "Ansehen ›"}, {"title", "Jour fixe"}},
                  {{"meta", "heute, 07:00 · 2 Min."}, {"status", "wird nachgeholt"}, {"title", "Meeting"}},
                  {{"meta", "heute, 06:00 · unter 1 Min. · vorzeitig gestoppt"}, {"status", "wird geschrieben …"},
                   {"title", "Meeting"}},
                  {{"meta", "9.3.2026, 10:00 · 1 Min."}, {"status", "nicht angenommen"}, {"title", "Meeting"}}}));
  // The error comes from m-waiting: m-stopped has none, and m-refused is no longer waiting, so its
  // text stays out of the banner.
  EXPECT_EQ(found["list"]["waiting"], "Die Aufnahme ist gespeichert. Keine Verbindung zum Plappino-Server.");
  // Two separate checks: markup counts elements made from the outside texts, pwned tells whether
  // one of their handlers or scripts ran. An element could appear without running anything.
  EXPECT_EQ(found["markup"], 0);
  EXPECT_EQ(found["pwned"], false);
  EXPECT_EQ(found["retryToast"], "Wird versucht …");

  // Signed out: the first template, no team sentence; an own choice is stored.
  EXPECT_EQ(found["template"]["options"],
            (Json{"allgemein=Allgemein", "teamrunde=Teamrunde / Jour fixe", "kunde=Kundentermin",
                  "mandant=Mandantengespräch", "baustelle=Baustelle", "mitarbeiter=Mitarbeitergespräch"}));
  EXPECT_EQ(found["template"]["value"], "allgemein");
  EXPECT_EQ(found["template"]["hint"], "Zusammenfassung, Entscheidungen, To-dos und offene Fragen.");
  EXPECT_EQ(found["ownHint"], "Begehung oder Bautagebuch: Eckdaten, Fortschritt, Mängel mit Zuständigkeit und Frist.");

  // The notice in German quotation marks, copied without them.
  const std::string notice = found["notice"];
  ASSERT_TRUE(notice.starts_with("„") && notice.ends_with("“")) << notice;
  EXPECT_EQ(found["copyToast"], "Hinweis kopiert");
  const auto copied = platform::pasteboard_text();
  // Both layers are tested because the text is reached by dereferencing twice.
  ASSERT_TRUE(copied && *copied);
  EXPECT_EQ("„" + **copied + "“", notice);
  // Taken before the script switched detection off; the "saved" step above saw the stored false.
  EXPECT_EQ(found["detectBefore"], true);
}

TEST_F(MeetingsPage, DetailOverFixtureMeetings) {
  write_fixture_meetings();
  // The temporary HOME starts without this folder, and the export saves into it.
  fs::create_directories(home_.path() / "Downloads");
  // The first rewrite gets new minutes, the second a 502. The order matters: the refusal must find
  // "kunde" in place and leave it there.
  server_.answer_sequence(
      "POST", "/v1/meeting/summary",
      {json_answer(200, R"({"title":"Neu","summary":"Neu geschrieben.","decisions":["Ja."],"template":"kunde"})"),
       json_answer(502, "Bad Gateway")});

  start();
  auto run = drive_async("drive_meeting_detail.js",
                         {{"rows", kFixtureMeetings}, {"refusedText", "Keine Verbindung zum Schweizer Server."}});
  // Compared as raw text, so key order and spacing count too. The own voice has no entry, since
  // its field was left with Escape.
  at_step("renamed", [&] {
    EXPECT_EQ(read_data_file("recordings/m-full/names.json"), R"({"Sprecher 2":"Anna Berg","Sprecher 3":"Carla Neu"})");
  });
  // Stopping does more than set the flag: the recipients are cleared as well, so nothing is left
  // to send.
  at_step("stopped", [&] {
    const Json plan = share_file("m-full");
    EXPECT_EQ(plan["stopped"], true);
    EXPECT_EQ(plan["pending"], Json::array());
  });
  // Forces a redraw while the address form is open; afterChanged then shows whether the typed text
  // survived.
  at_step("changed", [&] { ASSERT_TRUE(shell_.emit_to(shell::kMainWindow, "changed")); });
  at_step("sent", [&] {
    const Json plan = share_file("m-full");
    // The sender may already have moved the address from pending to sent when this runs. Joining
    // the two lists makes the check hold either way.
    Json addressed = plan["pending"];
    for (const auto& sent : plan["sent"]) addressed.push_back(sent);
    EXPECT_NE(std::find(addressed.begin(), addressed.end(), "anna@sonnenhof.de"), addressed.end()) << plan.dump();
    EXPECT_EQ(plan["stopped"], false);
  });
  // Sending at once is done by moving the due time from 10:05 to 0, so the plan counts as overdue.
  at_step("sent-now", [&] { EXPECT_EQ(share_file("m-lists")["due"], 0); });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));

  // Sections instead of the three lists, the line at 3725.6 s headed 62:05,
  // the team's rule in the plan's text; outside texts literally.
  const Json& full_view = found["full"];
  EXPECT_EQ(full_view["title"], kHostileTitle);
  EXPECT_EQ(full_view["meta"], "heute, 09:00 · 62 Min.");
  EXPECT_EQ(full_view["template"], "teamrunde");
  // The line at 3725.6 s is 62 full minutes plus 5.6 s, cut to 62:05 and not written with hours.
  // The decisions in the fixture are absent because sections replace the lists.
  EXPECT_EQ(full_view["body"],
            (Json{std::string("p: ") + kHostileSummary, std::string("h3: ") + kHostileSection,
                  std::string("ul: Räume gefunden | ") + kHostileItem, "h3: Wer spricht",
                  "h3: Transkript", "div.speaker: Ich  0:00", "p.entry-text: Hallo zusammen. Wir fangen an.",
                  "div.speaker: Sprecher 2  0:08", std::string("p.entry-text: ") + kHostileLine,
                  std::string("div.speaker: ") + kHostileName + "  62:05", "p.entry-text: Tschüss."}));
  // 8, 12 and 4.4 of 24.4 s are 32.8, 49.2 and 18.0 %, rounded. A speaker with a given name keeps
  // the original label beside the share.
  EXPECT_EQ(full_view["speakers"],
            (Json{{{"name", "Ich"}, {"under", "33 % · du, am Mikrofon"}, {"buttons", {"Benennen"}}},
                  {{"name", "Sprecher 2"},
                   {"under", "49 %"},
                   {"buttons", {"Anna Berg? („Anna Berg“ übernehmen (aus dem Kalender))", "Benennen"}}},
                  {{"name", kHostileName}, {"under", "18 % · Sprecher 3"}, {"buttons", {"Ändern"}}}}));
  EXPECT_EQ(full_view["actions"], (Json{"Als Text kopieren", "In Downloads sichern", "Löschen"}));
  EXPECT_EQ(full_view["share"], (Json{{"text", "Das Protokoll geht um 10:10 Uhr an 1 Teilnehmer aus deiner Firma "
                                               "(@sonnenhof.de). Bis dahin kannst du noch Sprecher benennen."},
                                      {"buttons", {"Jetzt schicken", "Nicht schicken"}},
                                      {"form", nullptr}}));
  EXPECT_EQ(full_view["markup"], 0);
  EXPECT_EQ(found["pwned"], false);

  // Naming: the field offers the calendar names not yet given, the own
  // voice's field asks for "Dein Name", Escape keeps nothing.
  EXPECT_EQ(found["renameField"], (Json{{"value", kHostileName}, {"placeholder", "Name"}, {"options", {kHostileAttendee}}}));
  EXPECT_EQ(found["ownField"], (Json{{"placeholder", "Dein Name"}, {"value", ""}}));
  EXPECT_EQ(found["named"]["speakers"][0]["name"], "Ich");
  // Once the name is given, the suggestion button is gone and "Benennen" has become "Ändern".
  EXPECT_EQ(found["named"]["speakers"][1],
            (Json{{"name", "Anna Berg"}, {"under", "49 % · Sprecher 2"}, {"buttons", {"Ändern"}}}));
  EXPECT_EQ(found["named"]["speakers"][2],
            (Json{{"name", "Carla Neu"}, {"under", "18 % · Sprecher 3"}, {"buttons", {"Ändern"}}}));

  // Sending: stopped, then the form with the suggestions, kept across a
  // redraw by the program, sent as typed.
  EXPECT_EQ(found["stopToast"], "Wird nicht geschickt");
  EXPECT_EQ(found["stopped"], (Json{{"text", "Das Protokoll wurde nicht verschickt."},
                                    {"buttons", {"An Teilnehmer schicken"}},
                                    {"form", nullptr}}));
  EXPECT_EQ(found["formFocused"], true);
  // The form suggests the colleague's address alone; the attendee from extern.de is left out.
  EXPECT_EQ(found["formOpened"]["form"], "anna@sonnenhof.de");
  EXPECT_EQ(found["formOpened"]["buttons"], Json::array());
  EXPECT_EQ(found["afterChanged"]["form"], "anna@sonnenhof.de,\n<b>carla@sonnenhof.de</b>");
  // The marked-up address is no company address: the team's rule keeps it out.
  EXPECT_EQ(found["sendToast"], "Geht an 1 Teilnehmer. Eine Adresse bekommt es nicht (so hat es dein Team eingestellt).");

  EXPECT_EQ(found["exportToast"], "Gesichert: Plappino Meeting 10.03.2026.md");
  // The toast is no proof by itself, so the file is looked up too. Its name carries the meeting's
  // date, not its title, so the outside text stays out of the path.
  EXPECT_TRUE(fs::exists(home_.path() / "Downloads" / "Plappino Meeting 10.03.2026.md"));
  EXPECT_EQ(found["rewriteToasts"], (Json{"Protokoll wird als „Kundentermin“ geschrieben …", "Protokoll neu geschrieben"}));
  EXPECT_EQ(found["rewritten"]["template"], "kunde");
  EXPECT_EQ(found["rewritten"]["body"][0], "p: Neu geschrieben.");
  EXPECT_EQ(found["refusedToasts"],
            (Json{"Protokoll wird als „Baustelle“ geschrieben …", "Keine Verbindung zum Schweizer Server."}));
  // The picker goes back from the refused "Baustelle" to the template the stored minutes were
  // written with.
  EXPECT_EQ(found["afterRefusal"], "kunde");

  // Speakers without any time show 1 % each; without sections the three
  // lists, the empty one left out.
  EXPECT_EQ(found["lists"]["speakers"][0]["under"], "1 %");
  EXPECT_EQ(found["lists"]["speakers"][1]["under"], "1 %");
  EXPECT_EQ(found["lists"]["body"][0], "h3: Entscheidungen");
  EXPECT_EQ(found["lists"]["body"][1], "ul: Wir machen es.");
  // Directly after the decisions, which shows that the empty list left neither a heading nor a
  // gap.
  EXPECT_EQ(found["lists"]["body"][2], "h3: Offene Fragen");
  EXPECT_EQ(found["nowToast"], "Wird geschickt");

  EXPECT_EQ(found["working"]["body"], (Json{std::string("p.hint: ") + kHostileStop, "p.hint: Das Protokoll wird geschrieben …"}));
  EXPECT_EQ(found["working"]["template"], nullptr);
  EXPECT_EQ(found["failed"]["body"], (Json{std::string("p.hint.error: ") + kHostileRefusal}));
  EXPECT_EQ(found["failed"]["actions"],
            (Json{"Als Text kopieren", "In Downloads sichern", "Nochmal versuchen", "Datei behalten", "Löschen"}));
  EXPECT_EQ(found["question"], "Dieses Meeting mit Aufnahme, Transkript und Protokoll löschen?");
  EXPECT_EQ(found["deleteToast"], "Gelöscht");
  EXPECT_EQ(found["detailAfterDelete"], false);
  // Deleting removes the folder with all its files, not just the row in the list.
  EXPECT_FALSE(fs::exists(store::recordings_dir() / "m-refused"));
}

TEST_F(MeetingsPage, TheTeamsTemplateIsStoredAsNoneAndAMeetingStartsAndEnds) {
  // The template is set on the team before start(), so the page opens with it although nobody has
  // chosen one here.
  Json team = FakeAccount::company_team();
  team["meetingTemplate"] = "kunde";
  account_.set_team(team);
  Meta finished = meeting("m-finished", kStart - 24 * 60 * kMinute, RecordingState::done);
  finished.ended_at = finished.created_at + 60'000;
  recordings::Summary minutes;
  // Minutes without a single transcript line, for the check at the end that no rewrite is offered.
  minutes.title = "Ohne Transkript";
  minutes.summary = "Kurz.";
  finished.summary = minutes;
  write_meeting(finished);
  start();
  auto run = drive_async("drive_meeting_card.js");
  // An own choice comes first, so that going back to the team's template has something to undo.
  at_step("own-template", [&] { EXPECT_EQ(stored_settings()["meetingTemplate"], "teamrunde"); });
  at_step("team-template", [&] { EXPECT_EQ(stored_settings()["meetingTemplate"], ""); });
  at_step("running", [&] {
    // The lock is held for this statement alone. The next one takes it again and copies the
    // folder, so the file below is read without holding up the program.
    ASSERT_TRUE(core_->state.lock()->meeting);
    // The team's template reaches the meeting, since there is no own choice.
    const auto folder = core_->state.lock()->meeting->folder;
    // Read from the meeting's file, since that is where the template has to arrive for the
    // minutes.
    const auto meta = recordings::read_meta(folder);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->template_, "kunde");
  });
  at_step("ended", [&] { EXPECT_FALSE(core_->state.lock()->meeting); });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));

  const std::string kunde = "Bedarf des Kunden, besprochenes Angebot, Einwände und nächste Schritte.";
  // Appended to the template's own hint, hence the leading space. It must be missing as soon as an
  // own choice is in force.
  const std::string team_sentence = " So hat es dein Team eingestellt.";
  EXPECT_EQ(found["start"]["template"], "kunde");
  EXPECT_EQ(found["start"]["templateHint"], kunde + team_sentence);
  EXPECT_EQ(found["own"]["template"], "teamrunde");
  EXPECT_EQ(found["own"]["templateHint"],
            "Nach Themen: je Thema Stand und Ergebnis, dazu Aufgaben mit Wer und Bis wann.");
  EXPECT_EQ(found["teamAgain"]["template"], "kunde");
  EXPECT_EQ(found["teamAgain"]["templateHint"], kunde + team_sentence);

  EXPECT_EQ(found["start"]["title"], "Meeting aufnehmen");
  EXPECT_EQ(found["start"]["button"], "Starten");
  EXPECT_EQ(found["start"]["primary"], true);
  EXPECT_EQ(found["running"]["title"], "Meeting läuft");
  EXPECT_EQ(found["running"]["hint"], "Läuft seit 10:00 Uhr. Ist der Call vorbei, klick auf „Beenden“. "
                                      "Danach kommen Transkript und Protokoll.");
  EXPECT_EQ(found["running"]["button"], "Beenden");
  EXPECT_EQ(found["running"]["primary"], false);
  // Newest first: the running meeting, then the one finished yesterday.
  EXPECT_EQ(found["running"]["statuses"], (Json{"läuft", "Ansehen ›"}));
  EXPECT_EQ(found["ended"]["title"], "Meeting aufnehmen");
  EXPECT_EQ(found["ended"]["button"], "Starten");
  // The ended meeting stays in the list. Its exact status is left open here; it just may no longer
  // be "läuft".
  EXPECT_EQ(found["ended"]["statuses"].size(), 2u);
  EXPECT_NE(found["ended"]["statuses"][0], "läuft");

  // Finished, but without transcript lines: no other template to offer.
  EXPECT_EQ(found["withoutLines"]["title"], "Ohne Transkript");
  EXPECT_EQ(found["withoutLines"]["template"], nullptr);
  EXPECT_EQ(found["withoutLines"]["body"], Json{"p: Kurz."});
}

// The browser's visit to a callback address; its answer does not matter here.
void visit(const std::string& address) {
  server::HttpRequest request;
  request.url = address;
  (void)server::shared_http_client().send(request);
}

// Sends the program's Google sign-in, calendar and revocation calls to the fake calendar and
// records opened addresses instead of starting a browser.
class CalendarRow : public ProgramPagesTest {
 protected:
  CalendarRow() : calendar_(server_) {
    // The record of opened addresses is shared by the whole process, so it is emptied before the
    // test; otherwise opened() would count calls from an earlier one.
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
    server::set_sign_in_prefix(server::SignInProvider::Google, calendar_.consent_prefix());
    meetings::set_calendar_api_base(calendar_.api_base());
    meetings::set_revocation_address(calendar_.revoke_address());
    meetings::clear_calendar_cache();
  }
  // Mirrors the constructor for the shared state: without it the next test would still have
  // opening switched off and could find this one's calendar entries.
  ~CalendarRow() override {
    meetings::clear_calendar_cache();
    platform::open_sim::record_only(false);
    platform::open_sim::reset();
  }
  // Waits for at least this many opens, since a click returns before the browser command has been
  // recorded.
  static bool opened(std::size_t times) {
    return test_support::eventually([&] { return platform::open_sim::calls().size() >= times; }, std::chrono::seconds(20));
  }

  FakeCalendar calendar_;
};

// Two connection attempts are started by two clicks. The first then fails and the second succeeds,
// so the page has to keep waiting through the first result and report just the second.
TEST_F(CalendarRow, AnOlderRunsFailureIsSilentAnySuccessConnectsAndTrennenDisconnects) {
  start();
  auto run = drive_async("drive_calendar_row.js");
  // Lives outside the steps because one handler fills it and two later ones use it.
  std::string first_callback;
  at_step("first-opened", [&] {
    ASSERT_TRUE(opened(1));
    // Kept now, because the fake gives a different callback address once the second attempt has
    // been opened.
    first_callback = calendar_.callback_address("");
  });
  // Ends the first attempt with a failure after the second click, the late result that the page
  // must not show.
  at_step("first-failed", [&] { visit(first_callback + "&fehler=kalender"); });
  at_step("second-allowed", [&] {
    ASSERT_TRUE(opened(2)) << "the second click's connection starts once the first ended";
    // If the addresses were equal, the grant below could land on the finished first attempt and
    // the test would prove nothing.
    ASSERT_NE(calendar_.callback_address(""), first_callback);
    visit(calendar_.callback_address("&grant=" + std::string(kCalendarGrant)));
  });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));

  const std::string unconnected = "Meetings bekommen Titel und Teilnehmer aus deinem Kalender. Das bleibt auf diesem Computer.";
  EXPECT_EQ(found["before"], (Json{{"hint", unconnected}, {"connect", "Mit Google verbinden"}, {"disconnect", false}, {"toast", ""}}));
  // One value for two checks: the row before and after the older failure must be identical, down
  // to the missing toast.
  const Json waiting = {{"hint", "Melde dich im Browser bei Google an und erlaube den Kalender."},
                        {"connect", "Nochmal im Browser öffnen"}, {"disconnect", false}, {"toast", ""}};
  EXPECT_EQ(found["waiting"], waiting);
  EXPECT_EQ(found["afterOlderFailure"], waiting);
  EXPECT_EQ(found["connectToast"], "Kalender verbunden");
  EXPECT_EQ(found["connected"]["hint"], "Verbunden mit " + std::string(kCalendarEmail) +
                                            ". Meetings bekommen Titel und Teilnehmer aus deinem Kalender.");
  EXPECT_EQ(found["connected"]["connect"], nullptr);
  EXPECT_EQ(found["connected"]["disconnect"], true);
  EXPECT_EQ(found["disconnectToast"], "Kalender getrennt");
  EXPECT_EQ(found["disconnected"]["hint"], unconnected);
  EXPECT_EQ(found["disconnected"]["disconnect"], false);
  // Disconnecting has to remove the stored connection too, not just reset the row.
  EXPECT_FALSE(std::filesystem::exists(store::data_dir() / "calendar.json"));
}

}  // namespace
}  // namespace plappino::test
