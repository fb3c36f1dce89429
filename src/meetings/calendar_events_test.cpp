/*
 * Checks the time, text, token-lifetime and event rules, largely with tables whose rows run
 * through one loop and print their text or name on failure. For the event tests, item builds a
 * valid one-hour event with the changes a case asks for, and parse_one wraps it in a list answer
 * and runs the parser on it. Only the video-host test changes shared state, and it puts the old
 * list back at its end.
 */
#include "meetings/calendar_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/unicode.h"

namespace plappino::meetings {
namespace {

// 19,849 days of 86,400 s since 1970 plus 36,000 s for ten o'clock, times 1,000.
constexpr std::uint64_t k2024_05_06_10h = 1'714'989'600'000;  // 2024-05-06T10:00:00Z

TEST(ParseEventTime, ReadsZonesFractionsAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> ms;
  };
  // The two offset rows have opposite signs but name the same instant, so an offset applied the
  // wrong way round fails. The row just before 1970 is 1,800 s minus an offset of 3,600 s, hence
  // negative and refused. The refused rows further down each break one rule: a missing or
  // malformed zone, a field just out of range, a wrong separator or a letter among the digits.
  const Case cases[] = {
      {"2024-05-06T10:00:00Z", k2024_05_06_10h},
      {"2024-05-06t10:00:00z", k2024_05_06_10h},
      {"2024-05-06T11:00:00+01:00", k2024_05_06_10h},
      {"2024-05-06T08:30:00-01:30", k2024_05_06_10h},
      {"2024-05-06T10:00:00.987654Z", k2024_05_06_10h},
      {"2024-05-06T10:00:00.Z", k2024_05_06_10h},
      {"2024-04-31T10:00:00Z", 1'714'557'600'000},  // the 31st of April is the 1st of May
      {"2024-02-29T00:00:00Z", 1'709'164'800'000},
      {"2024-05-06T10:00:60Z", k2024_05_06_10h + 60'000},
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:30:00+01:00", std::nullopt},  // before 1970
      {"2024-05-06T10:00:00", std::nullopt},
      {"2024-05-06T10:00:00+0100", std::nullopt},
      {"2024-05-06T10:00:00+01:00x", std::nullopt},
      {"2024-05-06", std::nullopt},
      {"2024-13-06T10:00:00Z", std::nullopt},
      {"2024-05-00T10:00:00Z", std::nullopt},
      {"2024-05-32T10:00:00Z", std::nullopt},
      {"2024-05-06T24:00:00Z", std::nullopt},
      {"2024-05-06T10:60:00Z", std::nullopt},
      {"2024-05-06T10:00:61Z", std::nullopt},
      {"2024-05-06 10:00:00Z", std::nullopt},
      {"2024-05-0aT10:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_event_time(c.text), c.ms) << c.text;
}

TEST(FormatUtcTime, PadsEveryFieldAndTruncatesSeconds) {
  // The 999 ms must vanish rather than round up to 10:00:01.
  EXPECT_EQ(format_utc_time(k2024_05_06_10h + 999), "2024-05-06T10:00:00Z");
  EXPECT_EQ(format_utc_time(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_utc_time(1'709'168'405'000), "2024-02-29T01:00:05Z");
  // Whole seconds only, since formatting drops the milliseconds and the way back could not restore
  // them. The last value is the final second of 2099.
  for (std::uint64_t ms : {0ull, 1'709'168'405'000ull, 4'102'444'799'000ull})
    EXPECT_EQ(parse_event_time(format_utc_time(ms)), ms);
}

TEST(CleanText, FoldsControlsAndWhiteSpaceThenCuts) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string cleaned;
  };
  // The literals are split because a hex escape takes in all hex digits that follow: "\x01b" would
  // be one character. "Überlänge" cut to 4 gives "Über", which is five bytes, so the limit is
  // shown to count characters.
  const Case cases[] = {
      {"  Jour\tfixe \n Team ", 200, "Jour fixe Team"},
      {"a\x01" "b\x7f" "c", 200, "a b c"},
      {"a\xc2\x85" "b", 200, "a b"},  // U+0085
      {"a\xe2\x80\x83" "b", 200, "a b"},  // em space
      {"Überlänge", 4, "Über"},
      {"abc def", 4, "abc "},
      {"\x01\x02 ", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_text(c.text, c.limit), c.cleaned) << c.text;
}

TEST(TokenLifetime, ClampsWholeNumbersAndDefaultsTheRest) {
  struct Case {
    std::string json;  // empty: member missing
    std::uint64_t seconds;
  };
  // "-5", "12.5", a quoted number and null fall back to an hour, while "0" and "30" are valid and
  // rise to the minimum. The last row is the largest 64-bit unsigned number, which must not turn
  // negative on the way to the clamp.
  const Case cases[] = {
      {"30", 60},   {"100000", 86'400}, {"3599", 3'599}, {"0", 60},        {"-5", 3'600},
      {"12.5", 3'600}, {"120.0", 120},  {"\"3600\"", 3'600}, {"null", 3'600}, {"", 3'600},
      {"18446744073709551615", 86'400},
  };
  for (const auto& c : cases) {
    // For a missing member the value is only a placeholder; the call below gets a null pointer
    // instead.
    const Json value = c.json.empty() ? Json() : Json::parse(c.json);
    EXPECT_EQ(token_lifetime_ms(c.json.empty() ? nullptr : &value), c.seconds * 1'000) << c.json;
  }
}

Json item(Json extra = Json::object()) {
  Json event = {{"summary", "Planung"},
                {"start", {{"dateTime", "2024-05-06T10:00:00Z"}}},
                {"end", {{"dateTime", "2024-05-06T11:00:00Z"}}}};
  // Replaces whole members and does not merge into them: a `start` that holds only a `date` loses
  // the default `dateTime`, which is how the all-day case comes about.
  for (auto& [key, value] : extra.items()) event[key] = value;
  return event;
}

// The inner braces make an array of one element. Answering the vector, not the event, lets a case
// see that the item was dropped.
std::vector<CalendarEvent> parse_one(Json event) { return parse_calendar_events(Json{{"items", {std::move(event)}}}); }

TEST(ParseCalendarEvents, KeepsOnlyTimedEventsThatThePersonDidNotDecline) {
  struct Case {
    std::string name;
    Json item;
    bool kept;
  };
  // The end times of 09:00 and 10:00 are measured against the default start of 10:00. In the "self
  // declined" row another attendee accepted, yet the event still goes; in "other declined" only
  // the attendee goes and the event stays.
  const Case cases[] = {
      {"plain", item(), true},
      {"cancelled", item({{"status", "cancelled"}}), false},
      {"confirmed", item({{"status", "confirmed"}}), true},
      {"birthday", item({{"eventType", "birthday"}}), false},
      {"focus time", item({{"eventType", "focusTime"}}), false},
      {"out of office", item({{"eventType", "outOfOffice"}}), false},
      {"working location", item({{"eventType", "workingLocation"}}), false},
      {"default type", item({{"eventType", "default"}}), true},
      {"all day", item({{"start", {{"date", "2024-05-06"}}}, {"end", {{"date", "2024-05-07"}}}}), false},
      {"end before start", item({{"end", {{"dateTime", "2024-05-06T09:00:00Z"}}}}), false},
      {"end equals start", item({{"end", {{"dateTime", "2024-05-06T10:00:00Z"}}}}), false},
      {"self declined",
       item({{"attendees",
              {{{"email", "ich@firma.de"}, {"self", true}, {"responseStatus", "declined"}},
               {{"email", "bea@firma.de"}, {"responseStatus", "accepted"}}}}}),
       false},
      {"other declined",
       item({{"attendees", {{{"email", "bea@firma.de"}, {"responseStatus", "declined"}}}}}), true},
      {"not an object", Json("Planung"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_one(c.item).size(), c.kept ? 1u : 0u) << c.name;
  // A missing list and one of the wrong type both count as no events, not as an error.
  EXPECT_TRUE(parse_calendar_events(Json::object()).empty());
  EXPECT_TRUE(parse_calendar_events(Json{{"items", "none"}}).empty());
}

TEST(ParseCalendarEvents, ReadsTheEvent) {
  const auto events = parse_one(item({{"summary", " Jour\nfixe "}}));
  ASSERT_EQ(events.size(), 1u);
  // Compares the whole event, so it also pins that there are no attendees and no video link by
  // default.
  EXPECT_EQ(events[0], (CalendarEvent{.title = "Jour fixe", .start = k2024_05_06_10h, .end = k2024_05_06_10h + 3'600'000}));
  Json untitled = item();
  // Erased by hand because item can replace members but not remove them.
  untitled.erase("summary");
  EXPECT_EQ(parse_one(untitled).at(0).title, "");
  EXPECT_EQ(char_count(parse_one(item({{"summary", std::string(250, 'x')}})).at(0).title), 200u);
}

TEST(ParseCalendarEvents, CleansAttendees) {
  // Of the fourteen entries nine survive: the room, the two without a usable address, the one who
  // declined and the second Anna Berg go. That duplicate matches only once the first address is
  // trimmed and lowered.
  const Json attendees = {
      {{"email", " Anna.Berg@Firma.DE "}, {"displayName", "Anna Berg"}, {"self", true}},
      {{"email", "raum-3@resource.calendar.google.com"}, {"resource", true}},
      {{"email", "kein-at"}},
      {{"displayName", "Ohne Adresse"}},
      {{"email", "bea@firma.de"}, {"responseStatus", "declined"}},
      {{"email", "carl.otto@firma.de"}},
      {{"email", "dora_lang+kalender@firma.de"}, {"displayName", "dora@firma.de"}},
      {{"email", "anna.berg@firma.de"}, {"displayName", "Doppelt"}},
      {{"email", "x.y@firma.de"}},
      {{"email", "info@firma.de"}},
      {{"email", "a.b.c.d@firma.de"}},
      {{"email", "jörg-émile@firma.de"}},
      {{"email", "max2.muster@firma.de"}},
      {{"email", "emil@firma.de"}, {"displayName", "  "}},
  };
  const auto events = parse_one(item({{"attendees", attendees}}));
  ASSERT_EQ(events.size(), 1u);
  // In the order of the input. "Dora Lang" comes from the address, since her display name is
  // itself an address, and the part after the '+' is ignored. The empty names are addresses that
  // do not split into two or three words of letters.
  const std::vector<CalendarAttendee> expected = {
      {"Anna Berg", "anna.berg@firma.de", true}, {"Carl Otto", "carl.otto@firma.de", false},
      {"Dora Lang", "dora_lang+kalender@firma.de", false}, {"", "x.y@firma.de", false},
      {"", "info@firma.de", false}, {"", "a.b.c.d@firma.de", false},
      {"Jörg Émile", "jörg-émile@firma.de", false}, {"", "max2.muster@firma.de", false},
      {"", "emil@firma.de", false},
  };
  EXPECT_EQ(events[0].attendees, expected);
}

TEST(ParseCalendarEvents, KeepsAtMostOneHundredAttendees) {
  Json attendees = Json::array();
  // All addresses differ, so it is the limit and not the duplicate check that shortens the list.
  for (int i = 0; i < 120; ++i) attendees.push_back({{"email", "p" + std::to_string(i) + "@firma.de"}});
  const auto events = parse_one(item({{"attendees", attendees}}));
  ASSERT_EQ(events.at(0).attendees.size(), 100u);
  // Counting from p0, the hundredth is p99: the first ones are kept and the later ones dropped.
  EXPECT_EQ(events[0].attendees.back().email, "p99@firma.de");
}

TEST(ParseCalendarEvents, FindsVideoLinks) {
  struct Case {
    std::string name;
    Json extra;
    bool video;
  };
  // Mixed-case hosts must match because the text is lowered first. "zoom.us" without the slash
  // must not, and a location that is a number is passed over.
  const Case cases[] = {
      {"none", Json::object(), false},
      {"hangout link", {{"hangoutLink", "https://meet.google.com/abc"}}, true},
      {"empty hangout link", {{"hangoutLink", ""}}, false},
      {"video entry point", {{"conferenceData", {{"entryPoints", {{{"entryPointType", "phone"}}, {{"entryPointType", "video"}}}}}}}, true},
      {"phone entry point only", {{"conferenceData", {{"entryPoints", {{{"entryPointType", "phone"}}}}}}}, false},
      {"zoom in location", {{"location", "https://us02web.Zoom.us/j/123"}}, true},
      {"teams in description", {{"description", "Beitreten: https://TEAMS.microsoft.com/l/meetup"}}, true},
      {"jitsi", {{"location", "meet.jit.si/planung"}}, true},
      {"host without slash", {{"location", "zoom.us"}}, false},
      {"room name", {{"location", "Raum 3"}}, false},
      {"location not a text", {{"location", 7}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_one(item(c.extra)).at(0).has_video, c.video) << c.name;
}

TEST(ParseCalendarEvents, VideoHostsAreASetting) {
  // Kept for the last line, as the setting is shared by the whole process and other tests rely on
  // the default hosts.
  const auto before = video_hosts();
  EXPECT_EQ(before.size(), 10u);
  set_video_hosts({"video.example/"});
  EXPECT_TRUE(parse_one(item({{"location", "https://video.example/x"}})).at(0).has_video);
  // Shows that setting the list replaces the defaults instead of adding to them.
  EXPECT_FALSE(parse_one(item({{"location", "https://zoom.us/j/1"}})).at(0).has_video);
  set_video_hosts(before);
}

}  // namespace
}  // namespace plappino::meetings
