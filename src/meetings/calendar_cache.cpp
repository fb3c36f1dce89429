/*
 * Chooses the event a meeting belongs to from the cached calendar and tells when that cache is
 * stale, reading the shared record under its lock and working on copies afterwards.
 */
#include "meetings/calendar_cache.h"

namespace plappino::meetings {
namespace {

// The values are unsigned, so the smaller is subtracted from the larger to avoid wrapping.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// 0 with a video link, 1 with someone else invited, none otherwise.
std::optional<int> rank(const CalendarEvent& event) {
  if (event.has_video) return 0;
  for (const auto& attendee : event.attendees)
    if (!attendee.is_self) return 1;
  return std::nullopt;
}

}  // namespace

CachedCalendar& calendar_cache() {
  static auto& cache = *new CachedCalendar;
  return cache;
}

void clear_calendar_cache() {
  calendar_cache().with([](CalendarCache& cache) { cache = CalendarCache{}; });
}

std::optional<CalendarEvent> current_event(std::uint64_t t) {
  return calendar_cache().with([t](const CalendarCache& cache) -> std::optional<CalendarEvent> {
    const CalendarEvent* best = nullptr;
    int best_rank = 0;
    for (const auto& event : cache.events) {
      // The margin is added to `t`, as `event.start - t` would wrap for an event already running.
      // The end is exclusive.
      if (event.start > t + kEventAheadMs || t >= event.end) continue;
      const auto r = rank(event);
      if (!r) continue;
      // Strict comparisons keep the earlier event on a full tie.
      if (!best || *r < best_rank || (*r == best_rank && distance(t, event.start) < distance(t, best->start))) {
        best = &event;
        best_rank = *r;
      }
    }
    if (!best) return std::nullopt;
    // Copied while the lock is held, since `best` points into the cache.
    return *best;
  });
}

std::optional<store::Event> event_for_meeting(std::uint64_t t) { return store::event_for_meeting(current_event(t)); }

bool calendar_events_stale(std::uint64_t now) {
  const std::uint64_t last = calendar_cache().with([](const CalendarCache& cache) { return cache.last_success; });
  return store::events_stale(now, last);
}

}  // namespace plappino::meetings
