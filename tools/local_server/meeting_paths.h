#pragma once
// The meeting paths of the maker's server on a `FakeServer`: the calendar
// connection (start, finish and the access-token renewal, with a stand-in
// page of the calendar provider) and the hand-over of encrypted minutes.
#include <cstdint>
#include <functional>
#include <string_view>

#include "support/fake_server.h"

namespace plappino::local_server {

// The stand-in provider page; the start answer sends the browser there.
inline constexpr std::string_view kCalendarProviderPath = "/kalender-anbieter/google";
inline constexpr std::string_view kCalendarGrant = "kalender-grant-0123456789abcdef";
// Refresh tokens this server hands out begin with it; others are refused.
inline constexpr std::string_view kRefreshTokenPrefix = "probe-kalender-";

// POST /v1/calendar/google/start, /finish and /token, and the provider page,
// which signs in at once and sends the browser on to the program's callback.
void install_calendar_paths(test::FakeServer& server);

// POST /v1/protocol: takes the minutes for every attendee at once (none
// left waiting) and keeps the link for 30 days from `now_ms`.
void install_protocol_path(test::FakeServer& server, std::function<std::uint64_t()> now_ms);

}  // namespace plappino::local_server
