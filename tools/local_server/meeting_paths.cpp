/*
 * Answers the calendar sign-in and the hand-over of minutes without a real provider. The start
 * request leaves the program's port and state in a record shared with the provider page, so it has
 * to come before the page is opened; the page sends the browser to that port with a fixed grant.
 * Finish trades the grant for tokens, and the token path renews access by the refresh token's
 * prefix. Requests that fail a check get status 400 with a German message.
 */
#include "local_server/meeting_paths.h"

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "server/loopback.h"

namespace plappino::local_server {
namespace {

using test::FakeAnswer;
using test::json_answer;
using test::RecordedRequest;

// The ull suffix makes the whole product 64-bit: 2,592,000,000 ms would not fit a 32-bit int.
constexpr std::uint64_t kLinkLifetimeMs = 30ull * 24 * 60 * 60 * 1000;
constexpr int kAccessTokenSeconds = 3600;

// With exceptions off, invalid JSON yields a discarded value, which is no object. Callers
// therefore test is_object() first; value() would throw on anything else.
Json body_of(const RecordedRequest& request) { return Json::parse(request.body, nullptr, false); }

FakeAnswer refused(const std::string& message) { return json_answer(400, Json{{"message", message}}.dump()); }

// The program's callback of the one sign-in in progress.
struct PendingCallback {
  std::mutex mutex;
  int port = 0;
  std::string state;
};

// Falls back to a fixed "0" ending when no random token can be made, so this part of an answer
// cannot fail.
std::string access_token() {
  auto token = server::new_state_token();
  return "probe-zugang-" + (token ? *token : std::string("0"));
}

}  // namespace

void install_calendar_paths(test::FakeServer& server) {
  // Shared ownership keeps the record alive for both handlers after this function has returned.
  auto pending = std::make_shared<PendingCallback>();
  server.handle("POST", "/v1/calendar/google/start", [&server, pending](const RecordedRequest& request) {
    const Json body = body_of(request);
    // A missing key reads as null here and so fails the type check like a wrong type does.
    if (!body.is_object() || !body.value("port", Json()).is_number_integer() ||
        !body.value("state", Json()).is_string())
      return refused("Start unvollständig.");
    // Port and state change under one lock, so the page never pairs the port of one start with the
    // state of another. A later start replaces an earlier one.
    std::scoped_lock lock(pending->mutex);
    pending->port = body["port"].get<int>();
    pending->state = body["state"].get<std::string>();
    // The base address is asked for at request time, not when the paths are installed.
    return json_answer(200, Json{{"url", server.base() + std::string(kCalendarProviderPath)}}.dump());
  });
  server.handle("GET", std::string(kCalendarProviderPath), [pending](const RecordedRequest&) {
    std::scoped_lock lock(pending->mutex);
    // The state goes back unchanged: after a start with port 5000 and state "abc" the browser goes
    // to port 5000 with state=abc and the grant.
    const std::string callback = "http://127.0.0.1:" + std::to_string(pending->port) +
                                 "/voxhafen-google?state=" + pending->state + "&grant=" + std::string(kCalendarGrant);
    FakeAnswer page;
    page.content_type = "text/html; charset=utf-8";
    // A refresh after 0 seconds moves the browser on without a click.
    page.body = "<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0;url=" + callback +
                "\"><title>Kalender</title></head><body>Kalender verbunden.</body></html>";
    return page;
  });
  server.handle("POST", "/v1/calendar/google/finish", [](const RecordedRequest& request) {
    const Json body = body_of(request);
    // Comparing as JSON also refuses a missing grant or one that is no string, without a separate
    // type check.
    if (!body.is_object() || body.value("grant", Json()) != Json(std::string(kCalendarGrant)))
      return refused("Ungültige Freigabe.");
    auto token = server::new_state_token();
    // Unlike the access token, the refresh token has no fallback: without a random part the answer
    // is status 500.
    if (!token) return json_answer(500, R"({"message":"Kein Zufall verfügbar."})");
    return json_answer(200, Json{{"email", "kalender@beispiel.de"},
                                 {"refreshToken", std::string(kRefreshTokenPrefix) + *token},
                                 {"accessToken", access_token()},
                                 {"expiresIn", kAccessTokenSeconds}}
                                .dump());
  });
  server.handle("POST", "/v1/calendar/google/token", [](const RecordedRequest& request) {
    const Json body = body_of(request);
    const Json refresh = body.is_object() ? body.value("refreshToken", Json()) : Json();
    // Only the prefix counts and no list of tokens is kept, so a refresh token from before a
    // restart still works.
    if (!refresh.is_string() || !refresh.get<std::string>().starts_with(kRefreshTokenPrefix))
      return refused("Die Kalenderverbindung gilt nicht mehr.");
    return json_answer(200, Json{{"accessToken", access_token()}, {"expiresIn", kAccessTokenSeconds}}.dump());
  });
}

// `now_ms` is called once per accepted request, so the expiry counts from the hand-over and not
// from the installation.
void install_protocol_path(test::FakeServer& server, std::function<std::uint64_t()> now_ms) {
  server.handle("POST", "/v1/protocol", [now_ms = std::move(now_ms)](const RecordedRequest& request) {
    const Json body = body_of(request);
    const bool complete = body.is_object() && body.value("meeting", Json()).is_string() &&
                          body.value("key", Json()).is_string() && body.value("data", Json()).is_string() &&
                          body.value("attendees", Json()).is_array();
    if (!complete) return refused("Das Protokoll ist unvollständig.");
    const std::size_t recipients = body["attendees"].size();
    if (recipients == 0) return refused("Das Protokoll hat keine Empfänger.");
    return json_answer(
        200, Json{{"waiting", Json::array()}, {"total", recipients}, {"expiresAt", now_ms() + kLinkLifetimeMs}}.dump());
  });
}

}  // namespace plappino::local_server
