#pragma once
// Requests that carry messages away from the person. The support request:
// a support message or a review goes to the main server without the
// installation's token, with a short time limit of its own, and comes back
// as a ticket or a sentence to show. The minutes hand-over: the encrypted
// minutes of a meeting go to the server, which sends the participants a link.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "store/record_store.h"

namespace plappino::server {

// The maker's support address, named in the failure text.
inline constexpr std::string_view kSupportMailAddress = "hilfe@plappino.de";
inline constexpr std::chrono::milliseconds kSupportTimeout = std::chrono::seconds(20);

// "Senden hat nicht geklappt. Bitte später nochmal oder schreib an <address>."
std::string support_failure_text();

// POST `client.base` + "/v1/support" with `body` (keys ascending), no
// Authorization header; the identity is neither read nor registered. The
// ticket of a 2xx answer when it is not blank; the server's message of a
// 400 or 429 when it is not blank; else the failure text.
Result<std::string> post_support(const ApiClient& client, const Json& body,
                                 std::chrono::milliseconds timeout = kSupportTimeout);

// POST /v1/protocol with the minutes body on the authorised request path:
// the answer's JSON value for a 2xx status.
std::expected<Json, ApiError> protocol_request(const ApiClient& client, const store::StoreDescriptor& store,
                                               const Json& body);

}  // namespace plappino::server
