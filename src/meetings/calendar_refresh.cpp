/*
 * Keeps the shared calendar cache up to date and writes the event that belongs to a meeting into
 * its folder. refresh_events loads the stored link, ensure_token puts an access token into the
 * cache, and fetch_events takes it from there and stores the events it gets. The poll runs this at
 * intervals, while write_event_json asks for it only when the cache is stale and waits a limited
 * time. Network requests are made between the accesses to the cache, not inside them, so each step
 * has to expect that the cache or the link changed meanwhile.
 */
#include "meetings/calendar_refresh.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/setting.h"
#include "meetings/calendar_cache.h"
#include "meetings/calendar_status.h"
#include "recordings/meta.h"
#include "server/request.h"
#include "store/calendar_link.h"

namespace plappino::meetings {
namespace {

constexpr std::uint64_t kTokenMarginMs = 60'000;
constexpr std::string_view kEventFile = "event.json";
// Limits the answer to these members. Whatever parse_calendar_events reads has to be listed here,
// or it will look missing in each event.
constexpr std::string_view kEventFields =
    "items(summary,status,eventType,start,end,hangoutLink,location,description,"
    "conferenceData/entryPoints(entryPointType,uri),attendees(email,displayName,self,resource,responseStatus))";

Setting<std::string>& api_base_setting() {
  static auto& setting = *new Setting<std::string>("https://www.googleapis.com/calendar/v3");
  return setting;
}

// Answers 0 when `then` lies in the future, for example after the clock was set back; plain
// unsigned subtraction would wrap and make everything look long overdue.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// Leaves the times of the last attempt and last success as they are.
void forget_events_and_token() {
  calendar_cache().with([](CalendarCache& cache) {
    cache.events.clear();
    cache.access_token.reset();
  });
}

enum class TokenOutcome { ready, stop };

// A token that is good for at least another minute, from the cache or
// from the maker's server.
TokenOutcome ensure_token(const CalendarAccess& access, const store::CalendarLink& link, std::uint64_t now) {
  // Strictly less: a token with exactly a minute left is renewed. One with the minimum lifetime of
  // 60 s therefore serves the refresh that fetched it but is not reused by a later one.
  const bool cached = calendar_cache().with([now](const CalendarCache& cache) {
    return cache.access_token && now + kTokenMarginMs < cache.token_expiry;
  });
  if (cached) return TokenOutcome::ready;

  const auto answer = server::api_request(*access.api, *access.store, server::HttpMethod::Post,
                                          "/v1/calendar/google/token", Json{{"refreshToken", link.refresh_token}});
  if (!answer) {
    // Only a refusal says something about the refresh token. Other errors leave the link alone,
    // and a later refresh tries again.
    if (answer.error().kind != server::ApiErrorKind::Refused) return TokenOutcome::stop;
    // Only the link that holds the refused token turns broken: one connected
    // meanwhile stays as it is, and so does the cache it primed.
    const auto stored = store::load_calendar_link(*access.store);
    if (!stored || stored->refresh_token != link.refresh_token) return TokenOutcome::stop;
    auto broken = link;
    broken.broken = true;
    (void)store::save_calendar_link(*access.store, broken);
    forget_events_and_token();
    return TokenOutcome::stop;
  }
  const auto token = answer->is_object() ? get_string(*answer, "accessToken") : Field<std::string>();
  // Also catches an answer that is not an object, so the find below runs on an object only.
  if (!token || token->empty()) return TokenOutcome::stop;
  const auto expires_in = answer->find("expiresIn");
  // Counted from the caller's `now`, not from the arrival of the answer, so a slow request makes
  // the token expire early rather than late.
  const std::uint64_t expiry = now + token_lifetime_ms(expires_in == answer->end() ? nullptr : &*expires_in);
  // Token and expiry are set in one access, so no reader pairs the new token with the old time.
  calendar_cache().with([&](CalendarCache& cache) {
    cache.access_token = *token;
    cache.token_expiry = expiry;
  });
  return TokenOutcome::ready;
}

// `unauthorised` stands apart because it is the one outcome that refresh_events answers with a
// second try.
enum class FetchOutcome { done, unauthorised, stop };

FetchOutcome fetch_events(const CalendarAccess& access, std::uint64_t now) {
  // A copy, since the request runs outside the cache. It can be empty although ensure_token
  // succeeded, if the link was forgotten in between.
  const auto token = calendar_cache().with([](const CalendarCache& cache) { return cache.access_token; });
  if (!token) return FetchOutcome::stop;
  server::HttpRequest request;
  request.url = calendar_api_base() + "/calendars/primary/events?" + events_query(now);
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  const auto response = server::shared_http_client().send(request);
  if (!response) return FetchOutcome::stop;
  if (response->status == 401) return FetchOutcome::unauthorised;
  if (response->status < 200 || response->status > 299) return FetchOutcome::stop;
  const auto body = server::read_json_body(*response);
  if (!body) return FetchOutcome::stop;
  auto events = parse_calendar_events(*body);
  // A calendar disconnected while the answer was under way keeps no events.
  if (!store::calendar_link(*access.store)) return FetchOutcome::stop;
  calendar_cache().with([&](CalendarCache& cache) {
    // Replaces the old list as a whole, so an empty answer clears it; the earlier returns leave
    // the old events in place.
    cache.events = std::move(events);
    cache.last_success = now;
  });
  return FetchOutcome::done;
}

// Ends a wait for a refresh once the refresh is done.
struct RefreshWait {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

}  // namespace

std::string calendar_api_base() { return api_base_setting().get(); }

void set_calendar_api_base(std::string base) { api_base_setting().set(std::move(base)); }

std::string events_query(std::uint64_t now) {
  // Ordering by start time is only accepted together with singleEvents, which turns a recurring
  // event into its single occurrences.
  return server::form_encode({{"timeMin", format_utc_time(now)},
                              {"timeMax", format_utc_time(now + kEventWindowMs)},
                              {"singleEvents", "true"},
                              {"orderBy", "startTime"},
                              {"maxResults", "50"},
                              {"maxAttendees", "100"},
                              {"timeZone", "UTC"},
                              {"fields", std::string(kEventFields)}});
}

void refresh_events(const CalendarAccess& access, std::uint64_t now) {
  const auto link = store::load_calendar_link(*access.store);
  if (!link || link->broken || link->provider != "google") {
    forget_events_and_token();
    return;
  }
  // Noted before any request, so failed attempts also count when the next one is spaced out.
  calendar_cache().with([now](CalendarCache& cache) { cache.last_attempt = now; });
  // Two tries at most: a token refused with 401 is dropped and fetched anew once. If the new one
  // is refused too, it is dropped as well and the next refresh starts without a token.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (ensure_token(access, *link, now) == TokenOutcome::stop) return;
    const auto outcome = fetch_events(access, now);
    if (outcome != FetchOutcome::unauthorised) return;
    // The token went bad before its time: the second try asks for a new one.
    calendar_cache().with([](CalendarCache& cache) { cache.access_token.reset(); });
  }
}

void refresh_events_if_stale(const CalendarAccess& access, std::uint64_t now, std::chrono::milliseconds limit) {
  // A failed refresh moves only last_attempt, so after a failure the shorter of the two questions
  // is whether kRetryAfterAttemptMs has passed since that try.
  const bool due = calendar_cache().with([now](const CalendarCache& cache) {
    return since(now, cache.last_success) >= kPollFetchEveryMs && since(now, cache.last_attempt) >= kRetryAfterAttemptMs;
  });
  if (!due) return;
  // Shared between both threads, because the waiter may give up first and the refresh still needs
  // the mutex and flag afterwards.
  auto wait = std::make_shared<RefreshWait>();
  spawn_thread("calendar-refresh", [access, now, wait] {
    // The flag is set however the refresh ends, so the waiter never waits
    // out its limit for a refresh that died.
    struct Done {
      std::shared_ptr<RefreshWait> wait;
      ~Done() {
        {
          // Without the lock the flag could change between the waiter's check and its sleep, and
          // the wake-up would be lost.
          std::scoped_lock lock(wait->mutex);
          wait->done = true;
        }
        wait->cv.notify_all();
      }
    } done{wait};
    refresh_events(access, now);
  }).detach();
  std::unique_lock lock(wait->mutex);
  // The condition covers a refresh that finished before the wait began as well as wake-ups without
  // cause. After the limit the caller goes on with what the cache holds, while the detached thread
  // carries on.
  wait->cv.wait_for(lock, limit, [&] { return wait->done; });
}

void poll_calendar(Runtime& runtime, CalendarAccess access, std::function<void()> changed) {
  auto pass = [access, changed = std::move(changed)] {
    // Status is compared before and after, so `changed` is called only when something in it
    // differs, not after each fetch.
    const auto before = calendar_status(*access.store);
    const std::uint64_t now = now_ms();
    const std::uint64_t last_attempt = calendar_cache().with([](const CalendarCache& c) { return c.last_attempt; });
    if (since(now, last_attempt) >= kPollFetchEveryMs) refresh_events(access, now);
    if (calendar_status(*access.store) != before) changed();
  };
  // The repeating timer is set up only after the first delay, and the first pass is posted right
  // then. `runtime` is held by reference and has to outlive these timers.
  runtime.after(kPollFirst, [&runtime, pass]() mutable {
    runtime.post_blocking("calendar-poll", pass);
    runtime.every(kPollPeriod, [&runtime, pass] { runtime.post_blocking("calendar-poll", pass); });
  });
}

void write_event_json(const CalendarAccess& access, const std::filesystem::path& folder, std::uint64_t start,
                      std::chrono::milliseconds limit) {
  // The meeting's start serves as the current time. Whether or not the refresh succeeded, the
  // lookup below uses the events now in the cache, and without a match no file is written.
  refresh_events_if_stale(access, start, limit);
  const auto event = event_for_meeting(start);
  if (!event) return;
  (void)store::write_atomic(folder / kEventFile, write_compact(recordings::event_to_json(*event)), true);
}

void start_write_event_json(Runtime& runtime, CalendarAccess access, std::filesystem::path folder,
                            std::uint64_t start) {
  // The job takes its own copies, because it may run after this function has returned.
  runtime.post_blocking("meeting-event", [access, folder = std::move(folder), start] {
    write_event_json(access, folder, start);
  });
}

}  // namespace plappino::meetings
