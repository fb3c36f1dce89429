#pragma once
// The upcoming events of the connected calendar as the program keeps them
// in memory, and the pure rules that read them from the calendar service's
// answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace plappino::meetings {

struct CalendarAttendee {
  std::string name = {};  // at most 80 characters, may be empty
  std::string email = {};  // trimmed, lower-cased, always holds an '@'
  bool is_self = false;

  bool operator==(const CalendarAttendee&) const = default;
};

struct CalendarEvent {
  std::string title = {};  // at most 200 characters, may be empty
  std::uint64_t start = 0;  // ms since 1970, start < end
  std::uint64_t end = 0;
  std::vector<CalendarAttendee> attendees = {};  // at most 100
  bool has_video = false;

  bool operator==(const CalendarEvent&) const = default;
};

inline constexpr std::size_t kMaxAttendees = 100;
inline constexpr std::size_t kTitleChars = 200;
inline constexpr std::size_t kAttendeeNameChars = 80;

// Control characters become blanks, white space runs one blank, the ends
// trimmed, then the first `limit` characters.
std::string clean_text(std::string_view text, std::size_t limit);

// An RFC 3339 date and time with seconds and a zone ("Z" or "+hh:mm") as ms
// since 1970; none for anything else and for times before 1970.
std::optional<std::uint64_t> parse_event_time(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ" of `ms`, seconds truncated.
std::string format_utc_time(std::uint64_t ms);

// The events of an events-list answer, in the answer's order: cancelled,
// all-day, special and self-declined events left out, attendees cleaned.
std::vector<CalendarEvent> parse_calendar_events(const Json& answer);

// The lifetime of an access token from the `expiresIn` member of an
// answer (seconds; none when missing), in ms: a whole number of at least
// 0 clamped to 60 s ... 24 h, anything else 1 h.
std::uint64_t token_lifetime_ms(const Json* expires_in);

// The address fragments ("host/") that mark a video-call link in a
// location or description. A setting of the program; tests may replace it.
std::vector<std::string> video_hosts();
void set_video_hosts(std::vector<std::string> hosts);

}  // namespace plappino::meetings
