/*
 * Maps each account action to one `api_request` with its method, path and JSON body, then narrows
 * the answer to what the caller needs. Signing in by code takes two calls: the id from
 * `request_login_code` goes into `confirm_login_code`. Signing in through a provider also has two,
 * start and finish, whose paths come from `provider_path`. Errors pass through as `ApiError`,
 * except in `request_login_code`, which turns them into text.
 */
#include "server/account.h"

#include <nlohmann/json.hpp>

#include "server/request.h"

namespace plappino::server {
namespace {

// Drops the JSON of a successful answer and keeps only success or the error, which is moved out of
// the by-value parameter.
std::expected<void, ApiError> unread(std::expected<Json, ApiError> answer) {
  if (!answer) return std::unexpected(std::move(answer).error());
  return {};
}

// `step` is the last path segment, "start" or "finish" here.
std::string provider_path(SignInProvider provider, std::string_view step) {
  return "/v1/account/" + std::string(lower_name(provider)) + "/" + std::string(step);
}

}  // namespace

AccountView empty_account_view() { return AccountView{}; }

std::expected<Json, ApiError> get_account(const ApiClient& client, const store::StoreDescriptor& store) {
  return api_request(client, store, HttpMethod::Get, "/v1/account");
}

Result<std::string> request_login_code(const ApiClient& client, const store::StoreDescriptor& store,
                                       const std::string& email) {
  auto answer = api_request(client, store, HttpMethod::Post, "/v1/account/login", Json{{"email", email}});
  if (!answer) return fail(error_text(answer.error()));
  // A successful answer can still lack the id. Without it the code could not be confirmed later,
  // so this counts as a failure too.
  auto request_id = get_string(*answer, "requestId");
  if (!request_id) return fail(std::string(kTryAgainText));
  return std::move(*request_id);
}

std::expected<void, ApiError> confirm_login_code(const ApiClient& client, const store::StoreDescriptor& store,
                                                 const std::string& request_id, const std::string& code) {
  return unread(api_request(client, store, HttpMethod::Post, "/v1/account/verify",
                            Json{{"requestId", request_id}, {"code", code}}));
}

std::expected<void, ApiError> sign_out(const ApiClient& client, const store::StoreDescriptor& store) {
  return unread(api_request(client, store, HttpMethod::Post, "/v1/account/logout"));
}

std::expected<void, ApiError> delete_account(const ApiClient& client, const store::StoreDescriptor& store) {
  return unread(api_request(client, store, HttpMethod::Delete, "/v1/account"));
}

std::expected<std::string, ApiError> start_provider_sign_in(const ApiClient& client,
                                                            const store::StoreDescriptor& store,
                                                            SignInProvider provider, std::uint16_t port,
                                                            const std::string& state) {
  auto answer = api_request(client, store, HttpMethod::Post, provider_path(provider, "start"),
                            Json{{"port", port}, {"state", state}});
  if (!answer) return std::unexpected(std::move(answer).error());
  // A missing `url` is not an error here: the call succeeds with an empty string, so callers must
  // check for that as well as for the error.
  return get_string(*answer, "url").value_or(std::string());
}

std::expected<void, ApiError> finish_provider_sign_in(const ApiClient& client, const store::StoreDescriptor& store,
                                                      SignInProvider provider, const std::string& grant) {
  return unread(api_request(client, store, HttpMethod::Post, provider_path(provider, "finish"), Json{{"grant", grant}}));
}

}  // namespace plappino::server
