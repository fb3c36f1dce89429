#pragma once
// The calendar event stored with a meeting, and what a meeting's start asks
// of the cached calendar events (kept by the meetings code).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plappino::store {

struct Attendee {
  std::string name;
  std::string email;

  bool operator==(const Attendee&) const = default;
};

struct Event {
  std::string title;
  std::vector<Attendee> attendees = {};

  bool operator==(const Event&) const = default;
};

inline constexpr std::uint64_t kEventsMaxAgeMs = 300'000;

// The event of a meeting, made from the cached calendar event that
// `current_event` picked for the meeting's start (any record with a `title`
// and `attendees` that have a `name` and an `email`): the title and every
// attendee, the person's own account included, in the event's order.
template <class CalendarEvent>
std::optional<Event> event_for_meeting(const std::optional<CalendarEvent>& current) {
  if (!current) return std::nullopt;
  Event event{.title = current->title};
  for (const auto& attendee : current->attendees) event.attendees.push_back({attendee.name, attendee.email});
  return event;
}

// Whether events last fetched at `last_fetch_ms` are 5 minutes old or older
// at `now`; a fetch time after `now` counts as 0 ms old. The caller reads
// the fetch time under the cache's lock.
bool events_stale(std::uint64_t now, std::uint64_t last_fetch_ms);

}  // namespace plappino::store
