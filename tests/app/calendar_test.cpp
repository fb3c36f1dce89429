// The calendar against the fake server: connecting through the browser (the
// test plays the browser on the callback), the refresh with its token
// rules, the background poll on the fake clock, the event file of a
// meeting, and disconnecting.
#include "app/calendar_commands.h"

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "meetings/calendar_cache.h"
#include "meetings/calendar_connection.h"
#include "platform/open_command.h"
#include "server/http_client.h"
#include "store/calendar_link.h"
#include "support/eventually.h"
#include "support/fake_calendar.h"
#include "support/fake_server.h"
#include "support/sign_in_run.h"

namespace plappino::app {
namespace {

using namespace std::chrono_literals;
using test::FakeCalendar;
using test::json_answer;

// The fake clock's start: 2023-11-14T22:13:20Z.
constexpr std::uint64_t kStart = 1'700'000'000'000;
// The window runs from the fake clock's start to three hours later, 22:13:20 to 01:13:20 the next
// day. The query is compared as raw text, so the order of the parameters and their percent
// encoding count as well.
constexpr std::string_view kEventsQuery =
    "timeMin=2023-11-14T22%3A13%3A20Z&timeMax=2023-11-15T01%3A13%3A20Z&singleEvents=true&orderBy=startTime"
    "&maxResults=50&maxAttendees=100&timeZone=UTC&fields=items%28summary%2Cstatus%2CeventType%2Cstart%2Cend"
    "%2ChangoutLink%2Clocation%2Cdescription%2CconferenceData%2FentryPoints%28entryPointType%2Curi%29"
    "%2Cattendees%28email%2CdisplayName%2Cself%2Cresource%2CresponseStatus%29%29";

// A base listed before AppTest, so the server runs before AppTest is given its address and before
// the fake calendar member is built on it.
struct WithServer {
  test::FakeServer server;
};

// The event runs from 22:10 to 23:00, so the clock's start at 22:13:20 falls inside it. Neither
// attendee has a display name, which lets the event file test check the names made from the
// addresses.
Json planning_item() {
  return Json{{"summary", "Planung"},
              {"start", {{"dateTime", "2023-11-14T22:10:00Z"}}},
              {"end", {{"dateTime", "2023-11-14T23:00:00Z"}}},
              {"hangoutLink", "https://meet.google.com/abc"},
              {"attendees",
               {{{"email", "anna@firma.de"}, {"self", true}}, {{"email", "bea.kurz@firma.de"}}}}};
}

// The titles are copied inside with(), so no reference into the shared cache outlives the call.
std::vector<std::string> titles() {
  return meetings::calendar_cache().with([](const meetings::CalendarCache& cache) {
    std::vector<std::string> out;
    for (const auto& event : cache.events) out.push_back(event.title);
    return out;
  });
}

// Addresses, cache and the simulated opener are shared by the whole process, not owned by the app
// under test. The constructor therefore points them at the fake server and empties them, and the
// destructor clears cache and opener again for the next test.
class CalendarTest : public WithServer, public AppTest {
 protected:
  CalendarTest() : AppTest({}, server.base()), calendar(server) {
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
    // The address in the start answer must begin with this prefix, or the connection ends before a
    // browser is opened; the "foreign url" case below relies on it.
    server::set_sign_in_prefix(server::SignInProvider::Google, calendar.consent_prefix());
    meetings::set_calendar_api_base(calendar.api_base());
    meetings::set_revocation_address(calendar.revoke_address());
    meetings::clear_calendar_cache();
    calendar.set_items(Json::array({planning_item()}));
  }
  ~CalendarTest() override {
    meetings::clear_calendar_cache();
    platform::open_sim::record_only(false);
    platform::open_sim::reset();
  }

  meetings::CalendarAccess access() const { return calendar_access(*core_); }

  // The connection, with `browser` given the callback address once the
  // consent page was opened.
  Json connect(std::function<void(const std::string& callback)> browser,
               server::CallbackLimits limits = {.total = 5s, .connection = 1s}) {
    // The opened address is ignored, as it does not contain the state token; the callback address
    // comes from the fake calendar instead. A failure is returned as a text starting with "ERROR:
    // ", so one comparison covers both success and failure.
    const auto answer = test::run_with_browser(
        runtime, [&] { return calendar_connect(app, limits); }, limits.total,
        [&](const std::string&) { browser(calendar.callback_address("")); });
    return answer ? *answer : Json("ERROR: " + answer.error());
  }

  // ASSERT_TRUE leaves only this function, not the test that called it, so a request that fails is
  // reported and the test runs on.
  static void visit(const std::string& address, int expected_status = 200) {
    server::HttpRequest request;
    request.url = address;
    const auto page = server::shared_http_client().send(request);
    ASSERT_TRUE(page) << page.error().text;
    EXPECT_EQ(page->status, expected_status) << address;
  }

  // The callback address already carries the state in its query, so the grant is added with "&".
  static void allow(const std::string& callback) { visit(callback + "&grant=" + std::string(test::kCalendarGrant)); }

  // A link stored as a finished connection leaves it, with a token issued.
  void store_link() {
    // Runs the whole connection, which already fetches the events once and opens the browser once.
    // Clearing the cache afterwards drops access token and events but leaves the link file, so the
    // next refresh has to ask for a token first.
    ASSERT_EQ(connect(allow)["connected"], true);
    meetings::clear_calendar_cache();
  }

  // Counts from the start of the test: after store_link this is already 1, while token_requests is
  // still 0, because connecting uses the access token of the finish answer.
  std::size_t events_requests() const { return server.count("GET", test::kEventsPath); }
  std::size_t token_requests() const { return server.count("POST", "/v1/calendar/google/token"); }

  FakeCalendar calendar;
};

TEST_F(CalendarTest, ConnectingStoresTheLinkAndFetchesTheEventsOnce) {
  const Json state = connect(allow);
  // Comparing the dump checks the order of the keys as well as their values.
  EXPECT_EQ(state.dump(), R"({"connected":true,"email":"anna@firma.de","broken":false})");

  const auto file = core_->store.folder / "calendar.json";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits. The file holds the refresh token, so only its owner may
  // read or write it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(store::load_calendar_link(core_->store),
            (store::CalendarLink{"google", "anna@firma.de", "rt-1", false}));

  const Json start = Json::parse(server.requests_to("POST", "/v1/calendar/google/start").at(0).body);
  EXPECT_TRUE(start["port"].is_number_integer());
  EXPECT_EQ(start["state"].get<std::string>().size(), 32u);
  // The browser is sent on to Google by the callback server; the state
  // token is not in the opened address.
  const auto opened = platform::open_sim::calls();
  ASSERT_EQ(opened.size(), 1u);
  // The port told to the server must be the one the callback server listens on, or the browser
  // would come back to the wrong place.
  EXPECT_TRUE(opened[0].at(0).starts_with("http://127.0.0.1:" + std::to_string(start["port"].get<int>()) + "/"));
  EXPECT_EQ(opened[0].at(0).find(start["state"].get<std::string>()), std::string::npos);
  EXPECT_EQ(server.requests_to("POST", "/v1/calendar/google/finish").at(0).body,
            R"({"grant":")" + std::string(test::kCalendarGrant) + R"("})");

  const auto fetches = server.requests_to("GET", test::kEventsPath);
  ASSERT_EQ(fetches.size(), 1u) << "one page only, the next page token is never followed";
  EXPECT_EQ(fetches[0].query, kEventsQuery);
  EXPECT_EQ(fetches[0].header("Authorization"), "Bearer at-1") << "the token of the finish answer";
  EXPECT_EQ(token_requests(), 0u);
  EXPECT_EQ(titles(), std::vector<std::string>{"Planung"});
  // The state read back from the stored link equals the one that connecting returned.
  EXPECT_EQ(calendar_state(app), state);
}

TEST_F(CalendarTest, AWrongStateOrPathIsAnsweredNotFoundAndTheWaitGoesOn) {
  // The first visit has the right path with a wrong state, the second the right state with a wrong
  // path. Each gets a 404 without ending the wait, so the proper callback after them still
  // completes the connection.
  const Json state = connect([](const std::string& callback) {
    const std::string base = callback.substr(0, callback.find('?'));
    const std::string port_part = base.substr(0, base.rfind('/'));
    visit(base + "?state=0123456789abcdef0123456789abcdef&grant=" + std::string(test::kCalendarGrant), 404);
    visit(port_part + "/voxhafen-microsoft" + callback.substr(callback.find('?')) + "&grant=" +
              std::string(test::kCalendarGrant),
          404);
    allow(callback);
  });
  EXPECT_EQ(state["connected"], true);
}

TEST_F(CalendarTest, TwoConnectionsWaitEachOnItsOwnPortAndTheLaterStoresLast) {
  const server::CallbackLimits limits{.total = 5s, .connection = 1s};
  // Each connection blocks until its callback arrives, so both need a thread of their own.
  auto first = std::async(std::launch::async, [&] { return calendar_connect(app, limits); });
  // The second connection starts only once the first has opened its browser. This fixes the order
  // of the start requests, so that starts[0] belongs to first.
  ASSERT_TRUE(test_support::eventually([&] { return platform::open_sim::calls().size() == 1; }, 5s));
  auto second = std::async(std::launch::async, [&] { return calendar_connect(app, limits); });
  ASSERT_TRUE(test_support::eventually([&] { return platform::open_sim::calls().size() == 2; }, 5s));

  const auto starts = server.requests_to("POST", "/v1/calendar/google/start");
  ASSERT_EQ(starts.size(), 2u);
  std::vector<std::string> callbacks;
  // Each callback address is put together from the port and state of its own start request, so
  // each reaches the connection that sent them.
  for (const auto& start : starts) {
    const Json body = Json::parse(start.body);
    callbacks.push_back("http://127.0.0.1:" + std::to_string(body["port"].get<int>()) + "/voxhafen-google?state=" +
                        body["state"].get<std::string>());
  }
  EXPECT_NE(callbacks[0], callbacks[1]);
  allow(callbacks[0]);
  // get() returns once this connection has finished, so the link on disk can be checked before the
  // second one replaces it.
  ASSERT_TRUE(first.get());
  EXPECT_EQ(store::load_calendar_link(core_->store)->refresh_token, "rt-1");
  allow(callbacks[1]);
  ASSERT_TRUE(second.get());
  EXPECT_EQ(store::load_calendar_link(core_->store)->refresh_token, "rt-2");
}

TEST_F(CalendarTest, EventsOfACalendarDisconnectedDuringTheFetchAreNotKept) {
  store_link();
  // The link is removed while the events request is under way, and the answer is still a good one.
  // The list stays empty only if the link is looked at again after the answer.
  server.handle("GET", std::string(test::kEventsPath), [&](const test::RecordedRequest&) {
    store::remove_calendar_link(core_->store);
    return json_answer(200, Json{{"items", Json::array({planning_item()})}}.dump());
  });
  meetings::refresh_events(access(), kStart);
  EXPECT_TRUE(titles().empty());
}

TEST_F(CalendarTest, StepsThatEndTheConnection) {
  const auto no_browser = [](const std::string&) {};
  // opened tells whether the step fails before or after the browser was opened.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::function<void(const std::string&)> browser;
    std::string expected;
    bool opened;
  };
  const std::string prefix = calendar.consent_prefix();
  // The cases follow the order of a connection: start request, browser, callback, finish request.
  // A message in a refusal is shown as it is, as with "Zu oft."; a 404 gets its own text, which
  // differs between start and finish.
  const std::vector<Case> cases = {
      {"start not supported", [&] { server.answer("POST", "/v1/calendar/google/start", json_answer(404, "{}")); },
       no_browser, "Kalender verbinden ist noch nicht eingerichtet.", false},
      {"start refused",
       [&] { server.answer("POST", "/v1/calendar/google/start", json_answer(429, R"({"message":"Zu oft."})")); },
       no_browser, "Zu oft.", false},
      {"foreign url", [&] { calendar.set_start_url("https://example.org/kalender"); }, no_browser,
       "Google ist gerade nicht erreichbar.", false},
      {"url not a text",
       [&] { server.answer("POST", "/v1/calendar/google/start", json_answer(200, R"({"url":["x"]})")); },
       no_browser, "Google ist gerade nicht erreichbar.", false},
      {"browser not opened", [] { platform::open_sim::fail_next(); }, no_browser, "Browser ließ sich nicht öffnen.",
       true},
      {"calendar not allowed", [] {}, [](const std::string& callback) { visit(callback + "&fehler=kalender"); },
       "Ohne Zugriff auf den Kalender geht es nicht. Bitte nochmal verbinden und den Kalender erlauben.", true},
      {"finish not supported", [&] { server.answer("POST", "/v1/calendar/google/finish", json_answer(404, "{}")); },
       allow, "Das kann der Server noch nicht.", true},
      {"finish without access token",
       [&] { calendar.set_finish_answer(Json{{"email", "a@b.de"}, {"refreshToken", "rt-x"}}); }, allow,
       "Verbinden hat nicht geklappt. Bitte nochmal.", true},
      {"no callback in time", [] {}, no_browser, "Die Anmeldung hat zu lange gedauert. Bitte nochmal.", true},
  };
  for (const auto& c : cases) {
    platform::open_sim::reset();
    // A case may have replaced the server's answers or the fake's start and finish data, so all of
    // them are put back before the next case arranges its own.
    calendar.install();
    calendar.set_start_url(std::nullopt);
    calendar.set_finish_answer(std::nullopt);
    c.arrange();
    // The short limit keeps the last case quick: nobody visits the callback there, so it waits the
    // full 300 ms.
    EXPECT_EQ(connect(c.browser, {.total = 300ms, .connection = 200ms}), Json("ERROR: " + c.expected))
        << c.name;
    // An opening that fails is recorded as well, so "browser not opened" expects one call.
    EXPECT_EQ(platform::open_sim::calls().size(), c.opened ? 1u : 0u) << c.name;
    EXPECT_FALSE(std::filesystem::exists(core_->store.folder / "calendar.json")) << c.name;
  }
  EXPECT_EQ(events_requests(), 0u);
}

TEST_F(CalendarTest, TokenLifetimeOfTheFinishAnswerIsClamped) {
  struct Case {
    Json expires_in;
    std::uint64_t lifetime_s;
  };
  // Whole numbers are held between a minute and a day: 30 becomes 60 and 100000 becomes 86,400. A
  // negative number, a fraction or null is not used at all and gives an hour.
  const Case cases[] = {{30, 60}, {100000, 86'400}, {-5, 3'600}, {12.5, 3'600}, {Json(), 3'600}};
  for (const auto& c : cases) {
    calendar.set_expires_in(c.expires_in);
    platform::open_sim::reset();
    ASSERT_EQ(connect(allow)["connected"], true) << c.expires_in;
    const auto expiry = meetings::calendar_cache().with([](const meetings::CalendarCache& cache) { return cache.token_expiry; });
    // The expiry is kept in milliseconds: a lifetime of 60 s ends at 1,700,000,060,000.
    EXPECT_EQ(expiry, kStart + c.lifetime_s * 1'000) << c.expires_in;
  }
}

TEST_F(CalendarTest, AnExpiredAccessTokenIsRenewedOnceAfterA401) {
  store_link();
  meetings::refresh_events(access(), kStart);
  EXPECT_EQ(token_requests(), 1u) << "nothing cached: a token first";
  EXPECT_EQ(titles(), std::vector<std::string>{"Planung"});

  // The server stops taking the token although the cache still holds it as valid. The refresh
  // therefore learns of it from a 401, gets a new token and asks a second time.
  calendar.expire_access_token();
  calendar.set_items(Json::array());
  meetings::refresh_events(access(), kStart + 1'000);
  EXPECT_EQ(token_requests(), 2u);
  // One request from connecting, one from the first refresh and two from this one, before and
  // after the 401.
  EXPECT_EQ(events_requests(), 1u + 1u + 2u);
  EXPECT_TRUE(titles().empty());

  // Now every events request gets a 401, even with a new token. The item set next must not appear,
  // since no events answer gets through.
  calendar.set_events(FakeCalendar::Events::unauthorised);
  calendar.set_items(Json::array({planning_item()}));
  meetings::refresh_events(access(), kStart + 2'000);
  EXPECT_EQ(token_requests(), 3u) << "one new token after the first 401";
  EXPECT_EQ(events_requests(), 4u + 2u) << "a second 401 ends the pass";
  EXPECT_TRUE(titles().empty());
}

TEST_F(CalendarTest, AFailedFetchKeepsTheList) {
  store_link();
  meetings::refresh_events(access(), kStart);
  ASSERT_EQ(titles(), std::vector<std::string>{"Planung"});
  calendar.set_items(Json::array());
  // An error status and an answer that is not JSON are treated alike: the old list stays, although
  // the server's own list is empty by now.
  for (auto mode : {FakeCalendar::Events::server_error, FakeCalendar::Events::not_json}) {
    calendar.set_events(mode);
    meetings::refresh_events(access(), kStart + 1'000);
    EXPECT_EQ(titles(), std::vector<std::string>{"Planung"});
  }
  server.answer("POST", "/v1/calendar/google/token", json_answer(503, "{}"));
  // Without a cached access token the refresh has to ask for one and gets the 503. The title "alt"
  // is put in by hand afterwards, because clearing the cache empties the list too.
  meetings::clear_calendar_cache();
  meetings::calendar_cache().with([](meetings::CalendarCache& cache) { cache.events.push_back({.title = "alt"}); });
  meetings::refresh_events(access(), kStart + 2'000);
  EXPECT_EQ(titles(), std::vector<std::string>{"alt"}) << "a token that cannot be had keeps the list";
}

TEST_F(CalendarTest, ASlowAnswerIsNotWaitedForButStillFillsTheList) {
  store_link();
  calendar.set_events(FakeCalendar::Events::slow, 1s);
  const auto began = std::chrono::steady_clock::now();
  meetings::refresh_events_if_stale(access(), kStart, 100ms);
  // The answer takes 1 s and the caller waits 100 ms at most. Staying under 900 ms shows that it
  // returned before the answer, which then fills the list in the background.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 900ms);
  EXPECT_TRUE(titles().empty());
  EXPECT_TRUE(test_support::eventually([] { return titles() == std::vector<std::string>{"Planung"}; }, 5s));

  // Fresh now, and an attempt less than 30 s ago: nothing is asked.
  const auto asked = events_requests();
  meetings::refresh_events_if_stale(access(), kStart + 1'000, 100ms);
  // Makes the list look stale, so that only the time since the last attempt holds the next call
  // back: 29,999 ms is just under the 30 s.
  meetings::calendar_cache().with([](meetings::CalendarCache& cache) { cache.last_success = 0; });
  meetings::refresh_events_if_stale(access(), kStart + 29'999, 100ms);
  EXPECT_EQ(events_requests(), asked);
}

TEST_F(CalendarTest, ARefusedRefreshTokenBreaksTheLinkAndEmptiesTheList) {
  store_link();
  meetings::refresh_events(access(), kStart);
  ASSERT_FALSE(titles().empty());
  calendar.refuse_refresh_token(true);
  // Dropping the access token forces a token request, which is where the refusal comes from.
  meetings::calendar_cache().with([](meetings::CalendarCache& cache) { cache.access_token.reset(); });
  meetings::refresh_events(access(), kStart + 1'000);
  EXPECT_TRUE(titles().empty());
  // The link still counts as connected, only broken, so the address can still be shown. The
  // refresh token stays in the file as well.
  EXPECT_EQ(calendar_state(app).dump(), R"({"connected":true,"email":"anna@firma.de","broken":true})");
  EXPECT_EQ(store::load_calendar_link(core_->store)->refresh_token, "rt-1");

  const auto asked = token_requests();
  meetings::refresh_events(access(), kStart + 2'000);
  EXPECT_EQ(token_requests(), asked) << "a broken link is not asked for";
}

TEST_F(CalendarTest, ARefusalDoesNotBreakALinkConnectedMeanwhile) {
  store_link();
  const store::CalendarLink newer{"google", "neu@firma.de", "rt-neu", false};
  // The newer link and its event arrive while the old token is being asked about. The refusal
  // concerns rt-1 alone, so breaking the link or emptying the list now would hit a connection that
  // was never refused.
  server.handle("POST", "/v1/calendar/google/token", [&](const test::RecordedRequest&) {
    EXPECT_TRUE(store::save_calendar_link(core_->store, newer));
    meetings::calendar_cache().with([](meetings::CalendarCache& cache) {
      cache.events.push_back({.title = "neu"});
    });
    return json_answer(400, R"({"message":"Ungültig."})");
  });
  meetings::refresh_events(access(), kStart);
  EXPECT_EQ(store::load_calendar_link(core_->store), newer);
  EXPECT_EQ(titles(), std::vector<std::string>{"neu"});
}

TEST_F(CalendarTest, ThePollFetchesEveryFiveMinutesAndReportsABrokenLink) {
  store_link();
  const auto before = events_requests();
  start_calendar_poll(app);
  runtime.advance(4'999ms);
  EXPECT_EQ(events_requests(), before);
  runtime.advance(1ms);
  EXPECT_EQ(events_requests(), before + 1) << "first pass after 5 s";
  runtime.advance(240'000ms);
  EXPECT_EQ(events_requests(), before + 1) << "passes at 65, 125, 185, 245 s only look";
  // The clock now stands at 305 s, five minutes after the fetch at 5 s.
  runtime.advance(60'000ms);
  EXPECT_EQ(events_requests(), before + 2) << "the fifth pass after the attempt fetches";
  // Passes that fetch well do not tell the main window.
  EXPECT_TRUE(events("main", "changed").empty());

  // Both are needed: the expired access token leads to a 401 and so to a token request, and the
  // refusal of that request breaks the link.
  calendar.refuse_refresh_token(true);
  calendar.expire_access_token();
  runtime.advance(300'000ms);
  EXPECT_EQ(calendar_state(app)["broken"], true);
  EXPECT_TRUE(titles().empty());
  // The break is reported once.
  EXPECT_EQ(events("main", "changed").size(), 1u);
}

TEST_F(CalendarTest, AMeetingStartedWithOldEventsGetsItsEventFile) {
  store_link();
  const auto folder = store::recordings_dir() / "m1";
  std::filesystem::create_directories(folder);
  // store_link left the cache empty, so the list is fetched first, with up to 5 s to wait for it.
  // The event is then picked by the start time given here.
  meetings::write_event_json(access(), folder, kStart, 5s);
  std::ifstream in(folder / "event.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without a display name, "bea.kurz" becomes "Bea Kurz". The user's own entry, with just "anna"
  // before the @, keeps an empty name.
  EXPECT_EQ(text,
            R"({"title":"Planung","attendees":[{"name":"","email":"anna@firma.de"},{"name":"Bea Kurz","email":"bea.kurz@firma.de"}]})");

  // A fresh list without a fitting event: no request, no file.
  meetings::calendar_cache().with([](meetings::CalendarCache& cache) { cache.events.clear(); });
  const auto asked = events_requests();
  const auto other = store::recordings_dir() / "m2";
  std::filesystem::create_directories(other);
  meetings::write_event_json(access(), other, kStart + 60'000, 5s);
  EXPECT_EQ(events_requests(), asked);
  EXPECT_FALSE(std::filesystem::exists(other / "event.json"));
}

TEST_F(CalendarTest, DisconnectingRevokesAndForgets) {
  store_link();
  meetings::refresh_events(access(), kStart);
  // The order matters in the code under test: the refresh token sent for revocation is read from
  // the link, so it must be taken before the file is removed.
  EXPECT_EQ(calendar_disconnect(app).dump(), R"({"connected":false,"email":"","broken":false})");
  const auto revokes = server.requests_to("POST", test::kRevokePath);
  ASSERT_EQ(revokes.size(), 1u);
  EXPECT_EQ(revokes[0].body, "token=rt-1");
  EXPECT_EQ(revokes[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(std::filesystem::exists(core_->store.folder / "calendar.json"));
  EXPECT_TRUE(titles().empty());

  EXPECT_EQ(calendar_disconnect(app)["connected"], false);
  EXPECT_EQ(server.count("POST", test::kRevokePath), 1u) << "nothing to revoke without a link";
}

TEST_F(CalendarTest, DisconnectingWhileGoogleIsUnreachableStillForgets) {
  store_link();
  meetings::refresh_events(access(), kStart);
  // Revoking fails here, but the link file and the events must go all the same.
  meetings::set_revocation_address("http://127.0.0.1:9/revoke");
  EXPECT_EQ(calendar_disconnect(app)["connected"], false);
  EXPECT_FALSE(std::filesystem::exists(core_->store.folder / "calendar.json"));
  EXPECT_TRUE(titles().empty());
}

}  // namespace
}  // namespace plappino::app
