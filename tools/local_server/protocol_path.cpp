/*
 * Answers the hand-over of minutes on one path, keeping nothing between requests. A body has to
 * pass the shape check and name at least one attendee; the answer then reports the number of
 * recipients and an expiry computed from the clock passed in. Other bodies get status 400 with a
 * German message.
 */
#include "local_server/protocol_path.h"

#include <string>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace plappino::local_server {
namespace {

using test::FakeAnswer;
using test::json_answer;
using test::RecordedRequest;

// 2,592,000,000 ms; the ull suffix keeps the product from overflowing a 32-bit int.
constexpr std::uint64_t kLinkLifetimeMs = 30ull * 24 * 60 * 60 * 1000;

// Invalid JSON gives a discarded value instead of an exception, which the is_object() test below
// turns away.
Json body_of(const RecordedRequest& request) { return Json::parse(request.body, nullptr, false); }

FakeAnswer refused(const std::string& message) { return json_answer(400, Json{{"message", message}}.dump()); }

}  // namespace

void install_protocol_path(test::FakeServer& server, std::function<std::uint64_t()> now_ms) {
  server.handle("POST", "/v1/protocol", [now_ms = std::move(now_ms)](const RecordedRequest& request) {
    const Json body = body_of(request);
    // The order matters: value() throws on a non-object, and && stops before it is reached.
    const bool complete = body.is_object() && body.value("meeting", Json()).is_string() &&
                          body.value("key", Json()).is_string() && body.value("data", Json()).is_string() &&
                          body.value("attendees", Json()).is_array();
    if (!complete) return refused("Das Protokoll ist unvollständig.");
    const std::size_t recipients = body["attendees"].size();
    if (recipients == 0) return refused("Das Protokoll hat keine Empfänger.");
    // A hand-over at 1,700,000,000,000 ms expires at 1,702,592,000,000.
    return json_answer(
        200, Json{{"waiting", Json::array()}, {"total", recipients}, {"expiresAt", now_ms() + kLinkLifetimeMs}}.dump());
  });
}

}  // namespace plappino::local_server
