/*
 * Fills the process-wide cache with made-up events and checks which one is picked around a fixed
 * moment, then the stored form of an event and the limit of staleness. Times are passed in as
 * arguments, so the results do not depend on the real clock.
 */
#include "meetings/calendar_cache.h"

#include <gtest/gtest.h>

namespace plappino::meetings {
namespace {

constexpr std::uint64_t kTen = 1'714'989'600'000;  // 10:00
constexpr std::uint64_t kMinute = 60'000;

// The calendar's own account is in each event, so with `other` false the list is not empty and the
// test shows that it does not count as company.
CalendarEvent event(std::string title, std::uint64_t start, std::uint64_t end, bool video, bool other) {
  CalendarEvent e{.title = std::move(title), .start = start, .end = end, .has_video = video};
  e.attendees.push_back({"Ich", "ich@firma.de", true});
  if (other) e.attendees.push_back({"Bea", "bea@firma.de", false});
  return e;
}

class CurrentEventTest : public ::testing::Test {
 protected:
  // The cache outlives the fixture, so it is emptied here to keep one test's events out of the
  // next.
  ~CurrentEventTest() override { clear_calendar_cache(); }
  static void cache(std::vector<CalendarEvent> events) {
    calendar_cache().with([&](CalendarCache& c) { c.events = std::move(events); });
  }
  static std::string pick(std::uint64_t t) {
    // "-" stands for no event, which lets the table compare plain strings.
    const auto picked = current_event(t);
    return picked ? picked->title : "-";
  }
};

TEST_F(CurrentEventTest, PicksByRankThenDistanceThenOrder) {
  struct Case {
    std::string name;
    std::vector<CalendarEvent> events;
    std::string picked;
  };
  // The first case has attendees 2 minutes away and a video 4 minutes away, so rank has to beat
  // distance. The limits are tested on both sides: 300,000 ms ahead is taken, 300,001 is not. In
  // the tie, both events lie 2 minutes from the moment, one before and one after.
  const Case cases[] = {
      {"video before closer attendees",
       {event("attendees", kTen - 2 * kMinute, kTen + 60 * kMinute, false, true),
        event("video", kTen + 4 * kMinute, kTen + 30 * kMinute, true, false)},
       "video"},
      {"starts more than 5 minutes ahead",
       {event("late", kTen + 5 * kMinute + 1, kTen + 60 * kMinute, true, false)}, "-"},
      {"starts exactly 5 minutes ahead", {event("ok", kTen + 5 * kMinute, kTen + 60 * kMinute, true, false)}, "ok"},
      {"ended at the moment", {event("over", kTen - 60 * kMinute, kTen, true, true)}, "-"},
      {"alone without video", {event("private", kTen - kMinute, kTen + kMinute, false, false)}, "-"},
      {"same rank, smaller distance wins",
       {event("far", kTen - 20 * kMinute, kTen + kMinute, false, true),
        event("near", kTen - 3 * kMinute, kTen + kMinute, false, true)},
       "near"},
      {"same rank and distance keeps the first",
       {event("before", kTen - 2 * kMinute, kTen + kMinute, true, false),
        event("after", kTen + 2 * kMinute, kTen + 9 * kMinute, true, false)},
       "before"},
      {"nothing cached", {}, "-"},
  };
  for (const auto& c : cases) {
    cache(c.events);
    EXPECT_EQ(pick(kTen), c.picked) << c.name;
  }
}

TEST_F(CurrentEventTest, TheMeetingsEventHasEveryAttendee) {
  cache({event("Planung", kTen, kTen + 30 * kMinute, false, true)});
  EXPECT_EQ(event_for_meeting(kTen),
            (store::Event{"Planung", {{"Ich", "ich@firma.de"}, {"Bea", "bea@firma.de"}}}));
  // The end is exclusive, so at the very end no event is left.
  EXPECT_EQ(event_for_meeting(kTen + 30 * kMinute), std::nullopt);
}

TEST_F(CurrentEventTest, EventsAreStaleFiveMinutesAfterTheLastSuccess) {
  calendar_cache().with([](CalendarCache& c) { c.last_success = kTen; });
  // 299,999 ms after the success is still fresh, 300,000 ms is stale.
  EXPECT_FALSE(calendar_events_stale(kTen + 5 * kMinute - 1));
  EXPECT_TRUE(calendar_events_stale(kTen + 5 * kMinute));
  EXPECT_FALSE(calendar_events_stale(kTen - kMinute)) << "a clock that went back";
}

}  // namespace
}  // namespace plappino::meetings
