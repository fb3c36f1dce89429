/*
 * Judges fetched calendar events by their age in milliseconds.
 */
#include "store/meeting_event.h"

namespace plappino::store {

bool events_stale(std::uint64_t now, std::uint64_t last_fetch_ms) {
  // Unsigned subtraction would wrap to a huge age if the fetch lay after `now`.
  const std::uint64_t age = now > last_fetch_ms ? now - last_fetch_ms : 0;
  return age >= kEventsMaxAgeMs;
}

}  // namespace plappino::store
