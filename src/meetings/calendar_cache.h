#pragma once
// The calendar's upcoming events in memory, with the access token they were
// fetched with: one process-wide record behind its own mutex, which is held
// only for a copy or an update and never across a request.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meetings/calendar_events.h"
#include "store/meeting_event.h"

namespace plappino::meetings {

struct CalendarCache {
  std::vector<CalendarEvent> events = {};  // in the order of the last successful answer
  std::optional<std::string> access_token = {};
  std::uint64_t token_expiry = 0;  // ms since 1970
  std::uint64_t last_success = 0;  // ms, 0 = never
  std::uint64_t last_attempt = 0;  // ms, 0 = never
};

class CachedCalendar {
 public:
  // Runs `f` with the cache under its lock; keep `f` short.
  template <class F>
  auto with(F&& f) {
    std::scoped_lock lock(mutex_);
    return std::forward<F>(f)(cache_);
  }

 private:
  std::mutex mutex_;
  CalendarCache cache_;
};

// The process-wide cache, empty at start; never destroyed.
CachedCalendar& calendar_cache();

// Empties the events and the token and sets both times to 0.
void clear_calendar_cache();

// How far ahead of `t` an event may start and still be the one of the moment.
inline constexpr std::uint64_t kEventAheadMs = 300'000;

// The event a meeting starting at `t` belongs to: running at `t` or starting
// within 5 minutes, with a video link (preferred) or another attendee; the
// one closest to `t` wins, then the earlier in the list.
std::optional<CalendarEvent> current_event(std::uint64_t t);

// `current_event` of `t` as the event stored with a meeting: its title and
// every attendee, the calendar's own account included.
std::optional<store::Event> event_for_meeting(std::uint64_t t);

// Whether the last successful fetch lies 5 minutes or more before `now`.
bool calendar_events_stale(std::uint64_t now);

}  // namespace plappino::meetings
