/*
 * Sends requests under the installation's identity and turns each outcome into a value or an
 * error. A JSON call runs from `api_request` through `json_exchange` and `send_accepted` to
 * `send_authorised`, which fetches the identity, has the request built and sends it. On the way
 * back `send_accepted` turns refused answers into errors and `json_exchange` parses the rest. The
 * request is built anew for each attempt, so that a renewed identity reaches its header.
 */
#include "server/request.h"

#include <nlohmann/json.hpp>

#include "server/identity.h"
#include "server/records.h"

namespace plappino::server {

std::string authorization_value(const store::Install& install) {
  return "Bearer " + install.install_id + "." + install.token;
}

std::expected<AuthorisedAnswer, ApiError> send_authorised(const ApiClient& client,
                                                          const store::StoreDescriptor& store,
                                                          std::string_view connection_text, bool refuse_relogin,
                                                          const RequestStep& build) {
  // The loop has no bound of its own: only attempt 0 can reach `continue`, and every path of the
  // second pass returns.
  for (int attempt = 0;; ++attempt) {
    // Asked for again on each pass, so the retry does not reuse the identity that was just
    // refused.
    auto install = current_install(client, store);
    if (!install) return std::unexpected(std::move(install).error());
    if (refuse_relogin && install->relogin) return std::unexpected(sign_in_again_error());

    auto answer = client.http.send(build(authorization_value(*install)));
    if (!answer) return std::unexpected(temporary_error(connection_text));

    // A second 401 is not retried but returned like any other answer; `send_accepted` then makes
    // it an error.
    if (answer->status == 401 && attempt == 0) {
      auto relogin = renew_install(client, store, *install);
      if (!relogin) return std::unexpected(std::move(relogin).error());
      // The renewal itself worked but reports that the person must sign in again, so a caller that
      // refuses this state stops before the second send.
      if (*relogin && refuse_relogin) return std::unexpected(sign_in_again_error());
      continue;
    }
    return AuthorisedAnswer{std::move(*answer), std::move(*install)};
  }
}

std::expected<AuthorisedAnswer, ApiError> send_accepted(const ApiClient& client, const store::StoreDescriptor& store,
                                                        std::string_view connection_text, bool refuse_relogin,
                                                        const RequestStep& build) {
  auto answer = send_authorised(client, store, connection_text, refuse_relogin, build);
  // An error from sending has no answer to inspect and passes through unchanged.
  if (answer && !is_accepted(answer->response)) return std::unexpected(read_error_body(answer->response));
  return answer;
}

bool is_accepted(const HttpResponse& response) {
  return response.status >= 200 && response.status <= 299 && !response.body_too_large;
}

ApiError read_error_body(const HttpResponse& response) {
  auto body = read_body(response.body);
  // An unreadable body, a missing message and a null one all give the default text.
  std::string message = body && body->message ? *body->message : std::string(kDefaultErrorMessage);
  // A cut-off answer can arrive here with status 200, so the status is not necessarily an error
  // code.
  return error_from_status(response.status, std::move(message));
}

std::optional<Json> read_json_body(const HttpResponse& response) {
  // An answer read whole, not field by field: a repeated key keeps its
  // later value, as any JSON reader would.
  std::vector<RepeatedKey> repeats;
  auto value = parse_allowing_repeats(response.body, repeats);
  // Empty means the text could not be parsed; a JSON null is a value and is returned as one.
  if (!value) return std::nullopt;
  return std::move(*value);
}

namespace {

std::expected<Json, ApiError> json_exchange(const ApiClient& client, const store::StoreDescriptor& store,
                                            HttpMethod method, std::string_view path,
                                            std::optional<std::string> body) {
  const std::string url = client.base + std::string(path);
  // The step may run twice, so `body` is passed on without being moved. Capturing by reference
  // works because `url` and `body` outlive this call.
  auto answer = send_accepted(client, store, kConnectionText, false, [&](const std::string& authorization) {
    HttpRequest request = json_request(method, url, body);
    request.headers.emplace_back("Authorization", authorization);
    return request;
  });
  if (!answer) return std::unexpected(std::move(answer).error());
  auto value = read_json_body(answer->response);
  // A 2xx answer that is not JSON is reported with the same text as a lost connection.
  if (!value) return std::unexpected(temporary_error(kConnectionText));
  return std::move(*value);
}

}  // namespace

std::expected<Json, ApiError> api_request(const ApiClient& client, const store::StoreDescriptor& store,
                                          HttpMethod method, std::string_view path) {
  return json_exchange(client, store, method, path, std::nullopt);
}

// The arguments -1 and false give one line without spaces and leave non-ASCII text unescaped:
// `{"b":1,"a":"ü"}` becomes `{"a":"ü","b":1}`.
std::string request_body_text(const Json& body) {
  // The unordered form sorts object keys; text from outside that is not
  // valid UTF-8 is written with U+FFFD instead of failing the request.
  return nlohmann::json(body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<Json, ApiError> api_request(const ApiClient& client, const store::StoreDescriptor& store,
                                          HttpMethod method, std::string_view path, const Json& body) {
  return json_exchange(client, store, method, path, request_body_text(body));
}

}  // namespace plappino::server
