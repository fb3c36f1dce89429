/*
 * Sends support messages and meeting minutes along two different paths. A support message goes
 * straight to the HTTP client without an identity, and its outcome is reduced to a ticket or a
 * sentence to show. The minutes use the authorised path and inherit its renewal and errors.
 */
#include "server/support.h"

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "server/records.h"
#include "server/request.h"

namespace plappino::server {
namespace {

bool blank(const std::optional<std::string>& text) { return !text || trim_unicode(*text).empty(); }

}  // namespace

std::string support_failure_text() {
  return "Senden hat nicht geklappt. Bitte später nochmal oder schreib an " + std::string(kSupportMailAddress) + ".";
}

Result<std::string> post_support(const ApiClient& client, const Json& body, std::chrono::milliseconds timeout) {
  HttpRequest request = json_request(HttpMethod::Post, client.base + "/v1/support", request_body_text(body));
  request.timeout = timeout;
  auto answer = client.http.send(request);
  if (!answer) return fail(support_failure_text());
  // An unreadable body becomes an empty reply, so the checks below end in the general failure
  // text.
  TicketReply reply = read_ticket_reply(answer->body).value_or(TicketReply{});
  if (answer->status >= 200 && answer->status <= 299 && !blank(reply.ticket)) return *reply.ticket;
  // Other error statuses get the general text even when they carry a message.
  if ((answer->status == 400 || answer->status == 429) && !blank(reply.message)) return fail(*reply.message);
  return fail(support_failure_text());
}

std::expected<Json, ApiError> protocol_request(const ApiClient& client, const store::StoreDescriptor& store,
                                               const Json& body) {
  return api_request(client, store, HttpMethod::Post, "/v1/protocol", body);
}

}  // namespace plappino::server
