#pragma once
// The authorised request path: every request that carries the installation's
// bearer token goes through `send_authorised`.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/http_client.h"
#include "store/install.h"
#include "store/record_store.h"

namespace plappino::server {

// Builds a fresh request for one attempt from the Authorization header value.
using RequestStep = std::function<HttpRequest(const std::string& authorization)>;

// An answer of any status with the identity it was sent under.
struct AuthorisedAnswer {
  HttpResponse response;
  store::Install install;
};

// "Bearer <installId>.<token>".
std::string authorization_value(const store::Install& install);

// At most two attempts: a 401 in the first renews the identity once and sends
// again. With `refuse_relogin`, nothing is sent while the person must sign in
// again. No answer at all gives Temporary with `connection_text`.
std::expected<AuthorisedAnswer, ApiError> send_authorised(const ApiClient& client,
                                                          const store::StoreDescriptor& store,
                                                          std::string_view connection_text, bool refuse_relogin,
                                                          const RequestStep& build);

// A status from 200 to 299 with the whole answer. An answer cut off at its
// size cap is a broken answer, not a lost connection: it is read as an error
// answer whose body cannot be read.
bool is_accepted(const HttpResponse& response);

// `send_authorised`, with every answer that is not accepted read as an error.
std::expected<AuthorisedAnswer, ApiError> send_accepted(const ApiClient& client, const store::StoreDescriptor& store,
                                                        std::string_view connection_text, bool refuse_relogin,
                                                        const RequestStep& build);

// The error of a non-2xx answer: its `message`, or the default message.
ApiError read_error_body(const HttpResponse& response);

// The body as one JSON value; a repeated key keeps its later value.
std::optional<Json> read_json_body(const HttpResponse& response);

// Compact JSON text of a request body: object keys in ascending order, text
// that is not valid UTF-8 written with U+FFFD.
std::string request_body_text(const Json& body);

// The authorised JSON request to `base` + `path`: the answer's JSON value
// (null included) for any 2xx status.
std::expected<Json, ApiError> api_request(const ApiClient& client, const store::StoreDescriptor& store,
                                          HttpMethod method, std::string_view path);
// The same with a JSON body, its object keys written in ascending order.
std::expected<Json, ApiError> api_request(const ApiClient& client, const store::StoreDescriptor& store,
                                          HttpMethod method, std::string_view path, const Json& body);

}  // namespace plappino::server
