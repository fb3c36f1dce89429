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

constexpr std::uint64_t kMinute = 60'000;
// Tuesday 10 March 2026, 10:00 in Berlin: the fixture's "now".
constexpr std::uint64_t kStart = 1'773'133'200'000;
// Hostile outside texts: each must show literally and make no element.
constexpr const char* kHostileTitle = "Planung <img src=x onerror=\"window.pwned=true\">";
constexpr const char* kHostileLine = "<b>fett</b> & <script>window.pwned=true</script>";
constexpr const char* kHostileName = "<i>Carla</i>";
constexpr const char* kHostileStop = "Das Mikrofon <u>fehlt</u>.";
constexpr const char* kHostileRefusal = "<b>Abgelehnt</b>";
constexpr int kFixtureMeetings = 5;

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
  meta.next_try = kStart + 60 * kMinute;
}

class MeetingsPage : public ProgramPagesTest {
 protected:
  MeetingsPage() : account_(server_) {
    static_assert(kStart == kNow);
    account_.set_email("ich@sonnenhof.de");
  }

  void write_meeting(const Meta& meta) {
    const auto folder = store::recordings_dir() / meta.id;
    fs::create_directories(folder);
    ASSERT_TRUE(recordings::write_meta(folder, meta));
  }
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
    full.ended_at = kStart - 10 * kMinute;
    full.node = server_.base();
    full.me = "Sprecher 1";
    full.lines = {Line{"Sprecher 1", 0, 4, "Hallo zusammen."}, Line{"Sprecher 1", 4, 8, "Wir fangen an."},
                  Line{"Sprecher 2", 8, 20, kHostileLine}, Line{"Sprecher 3", 3725.6, 3730, "Tschüss."}};
    recordings::Summary minutes;
    minutes.title = kHostileTitle;
    minutes.summary = "Wir planen den Umzug.";
    minutes.decisions = {"steht nicht da: die Abschnitte gelten"};
    minutes.sections = {{"Stand", {"Räume gefunden", "Vertrag fehlt"}}, {"Leer", {}}};
    minutes.names = {{"Sprecher 2", "Anna", 0.9}};
    minutes.template_ = "teamrunde";
    full.summary = minutes;
    full.event = recordings::Event{};
    full.event->title = "Umzug";
    full.event->attendees = {{"Anna Berg", "anna@sonnenhof.de"}, {"Bernd Ost", "bernd@extern.de"}};
    write_meeting(full);
    write_data_file("recordings/m-full/names.json", std::string(R"({"Sprecher 3":")") + kHostileName + "\"}");
    write_data_file("recordings/m-full/share.json", share_plan({"anna@sonnenhof.de"}, kStart + 10 * kMinute));

    Meta lists = meeting("m-lists", kStart - 120 * kMinute, RecordingState::done);
    lists.ended_at = kStart - 100 * kMinute;
    lists.lines = {Line{"Sprecher 1", 5, 5, "Eins."}, Line{"Sprecher 2", 6, 6, "Zwei."}};
    recordings::Summary three;
    three.title = "Jour fixe";
    three.decisions = {"Wir machen es."};
    three.questions = {"Wer zahlt?"};
    lists.summary = three;
    lists.event = recordings::Event{};
    lists.event->title = "Jour fixe";
    lists.event->attendees = {{"Anna Berg", "anna@sonnenhof.de"}};
    write_meeting(lists);
    write_data_file("recordings/m-lists/share.json", share_plan({"anna@sonnenhof.de"}, kStart + 5 * kMinute));

    Meta waiting = meeting("m-waiting", kStart - 180 * kMinute, RecordingState::pending);
    waiting.ended_at = waiting.created_at + 90'000;
    waiting.error = "Keine Verbindung zum Plappino-Server.";
    retry_later(waiting);
    write_meeting(waiting);

    Meta stopped = meeting("m-stopped", kStart - 240 * kMinute, RecordingState::pending);
    stopped.ended_at = stopped.created_at + 29'000;
    retry_later(stopped);
    write_meeting(stopped);
    write_data_file("recordings/m-stopped/stopped", std::string(kHostileStop));

    Meta refused = meeting("m-refused", kStart - 24 * 60 * kMinute, RecordingState::pending);
    refused.ended_at = refused.created_at + 30'000;
    refused.failed = true;
    refused.error = kHostileRefusal;
    write_meeting(refused);
  }

  FakeAccount account_;
};

TEST_F(MeetingsPage, ListBannerNoticeDetectionAndOwnTemplate) {
  account_.set_email(std::nullopt);
  write_fixture_meetings();
  start();
  auto run = drive_async("drive_meetings_list.js", {{"rows", kFixtureMeetings}});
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
  EXPECT_EQ(found["list"]["waiting"], "Die Aufnahme ist gespeichert. Keine Verbindung zum Plappino-Server.");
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
  ASSERT_TRUE(copied && *copied);
  EXPECT_EQ("„" + **copied + "“", notice);
  EXPECT_EQ(found["detectBefore"], true);
}

// The browser's visit to a callback address; its answer does not matter here.
void visit(const std::string& address) {
  server::HttpRequest request;
  request.url = address;
  (void)server::shared_http_client().send(request);
}

class CalendarRow : public ProgramPagesTest {
 protected:
  CalendarRow() : calendar_(server_) {
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
    server::set_sign_in_prefix(server::SignInProvider::Google, calendar_.consent_prefix());
    meetings::set_calendar_api_base(calendar_.api_base());
    meetings::set_revocation_address(calendar_.revoke_address());
    meetings::clear_calendar_cache();
  }
  ~CalendarRow() override {
    pumping_ = false;
    for (auto& pump : pumps_) pump.join();
    meetings::clear_calendar_cache();
    platform::open_sim::record_only(false);
    platform::open_sim::reset();
  }
  // A connection's task waits on the runtime's blocking side for the
  // browser: more pumps run that wait and the page's other commands meanwhile.
  void start_with_pumps() {
    start();
    for (int i = 0; i < 2; ++i) {
      pumps_.emplace_back([this] {
        while (pumping_) {
          runtime_.run_pending();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    }
  }
  static bool opened(std::size_t times) {
    return test_support::eventually([&] { return platform::open_sim::calls().size() >= times; }, std::chrono::seconds(20));
  }

  FakeCalendar calendar_;
  std::atomic<bool> pumping_{true};
  std::vector<std::thread> pumps_;
};

TEST_F(CalendarRow, AnOlderRunsFailureIsSilentAnySuccessConnectsAndTrennenDisconnects) {
  start_with_pumps();
  auto run = drive_async("drive_calendar_row.js");
  std::string first_callback;
  at_step("first-opened", [&] {
    ASSERT_TRUE(opened(1));
    first_callback = calendar_.callback_address("");
  });
  at_step("first-failed", [&] { visit(first_callback + "&fehler=kalender"); });
  at_step("second-allowed", [&] {
    ASSERT_TRUE(opened(2)) << "the second click's connection starts once the first ended";
    ASSERT_NE(calendar_.callback_address(""), first_callback);
    visit(calendar_.callback_address("&grant=" + std::string(kCalendarGrant)));
  });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));

  const std::string unconnected = "Meetings bekommen Titel und Teilnehmer aus deinem Kalender. Das bleibt auf diesem Computer.";
  EXPECT_EQ(found["before"], (Json{{"hint", unconnected}, {"connect", "Mit Google verbinden"}, {"disconnect", false}, {"toast", ""}}));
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
  EXPECT_FALSE(std::filesystem::exists(store::data_dir() / "calendar.json"));
}

}  // namespace
}  // namespace plappino::test
