#pragma once
// Keeping the calendar's upcoming events up to date: one refresh (a token
// from the maker's server, then the events of the next three hours from
// the calendar service), the on-demand refresh with a time limit, the
// background poll, and the event file of a meeting that started while the
// events were old.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/runtime.h"
#include "server/api_client.h"
#include "store/record_store.h"

namespace plappino::meetings {

// What a refresh talks to: the maker's server with the installation's
// identity, and the store whose folder holds calendar.json. Both live as
// long as the process.
struct CalendarAccess {
  const server::ApiClient* api = nullptr;
  const store::StoreDescriptor* store = nullptr;
};

// The calendar service's base address (without trailing "/"). A setting of
// the program; tests point it at a fake server.
std::string calendar_api_base();
void set_calendar_api_base(std::string base);

inline constexpr std::uint64_t kEventWindowMs = 10'800'000;
inline constexpr std::uint64_t kPollFetchEveryMs = 300'000;
inline constexpr std::uint64_t kRetryAfterAttemptMs = 30'000;
inline constexpr std::chrono::milliseconds kMeetingStartWait{20'000};
inline constexpr std::chrono::milliseconds kPollFirst{5'000};
// Fires at rest too: a meeting of the calendar starts at its time, not at
// an event of ours. A pass looks at the cache; it fetches at most every
// kPollFetchEveryMs.
inline constexpr std::chrono::milliseconds kPollPeriod{60'000};

// The query of the events list for the window starting at `now`.
std::string events_query(std::uint64_t now);

// One refresh with `now` for the whole pass. Blocks on the network; never
// reports to the person.
void refresh_events(const CalendarAccess& access, std::uint64_t now);

// `refresh_events` only when the last success lies 5 minutes and the last
// attempt 30 s or more before `now`; waits at most `limit` for it, while an
// unfinished refresh runs on and still fills the cache. Blocks.
void refresh_events_if_stale(const CalendarAccess& access, std::uint64_t now, std::chrono::milliseconds limit);

// The background poll: first pass 5 s after the call, then one every 60 s
// for the rest of the run; a pass fetches when its last attempt lies 5
// minutes or more back, and calls `changed` when the calendar's state
// (connected, address, broken) differs after it.
void poll_calendar(Runtime& runtime, CalendarAccess access, std::function<void()> changed);

// For a meeting that started at `start` while the events were old: refresh
// (waiting at most `limit`), then write the event of the start, if any, as
// event.json into `folder`. Failures leave the meeting without the file.
// Blocks; `start_write_event_json` runs it on the runtime's blocking side.
void write_event_json(const CalendarAccess& access, const std::filesystem::path& folder, std::uint64_t start,
                      std::chrono::milliseconds limit = kMeetingStartWait);
void start_write_event_json(Runtime& runtime, CalendarAccess access, std::filesystem::path folder,
                            std::uint64_t start);

}  // namespace plappino::meetings
