#pragma once
// The account requests of the main server: the account and its team, the
// mailed sign-in code, sign-out, deletion, and the start and finish of a
// sign-in through a provider. All go through `api_request` with the
// installation's bearer token.
#include <cstdint>
#include <expected>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/loopback.h"
#include "server/records.h"
#include "store/record_store.h"

namespace plappino::server {

inline constexpr std::string_view kTryAgainText = "Bitte nochmal versuchen.";

// What a server without accounts is shown: nothing available, no address,
// no provider, no team.
AccountView empty_account_view();

// GET /v1/account: the whole answer.
std::expected<Json, ApiError> get_account(const ApiClient& client, const store::StoreDescriptor& store);

// POST /v1/account/login with the address as given: the request id of the
// mailed code. A refusal gives `error_text`, an answer without a text
// `requestId` kTryAgainText.
Result<std::string> request_login_code(const ApiClient& client, const store::StoreDescriptor& store,
                                       const std::string& email);

// POST /v1/account/verify; the answer is not read.
std::expected<void, ApiError> confirm_login_code(const ApiClient& client, const store::StoreDescriptor& store,
                                                 const std::string& request_id, const std::string& code);

// POST /v1/account/logout / DELETE /v1/account; the answer is not read.
std::expected<void, ApiError> sign_out(const ApiClient& client, const store::StoreDescriptor& store);
std::expected<void, ApiError> delete_account(const ApiClient& client, const store::StoreDescriptor& store);

// POST /v1/account/<provider>/start with the listener's port and the state
// token: the answer's `url`, empty when it has none.
std::expected<std::string, ApiError> start_provider_sign_in(const ApiClient& client,
                                                            const store::StoreDescriptor& store,
                                                            SignInProvider provider, std::uint16_t port,
                                                            const std::string& state);

// POST /v1/account/<provider>/finish with the grant; the answer is not read.
std::expected<void, ApiError> finish_provider_sign_in(const ApiClient& client, const store::StoreDescriptor& store,
                                                      SignInProvider provider, const std::string& grant);

}  // namespace plappino::server
