#pragma once
// The installation identity every authorised request is sent under:
// registered on first use, renewed once when the server rejects it.
#include <expected>
#include <optional>
#include <string>

#include "server/api_client.h"
#include "server/api_error.h"
#include "store/install.h"
#include "store/record_store.h"

namespace plappino::server {

using store::Install;

// The stored identity for the client's base, registered first when there is
// none; under the installation lock.
std::expected<Install, ApiError> current_install(const ApiClient& client, const store::StoreDescriptor& store);

// As `current_install`, for a caller that already holds the installation lock.
std::expected<Install, ApiError> ensure_install(const ApiClient& client, const store::StoreDescriptor& store);

// POST /v1/install and store the new identity with `relogin`; the caller
// holds the installation lock.
std::expected<Install, ApiError> register_install(std::optional<std::string> relogin, const ApiClient& client,
                                                  const store::StoreDescriptor& store);

// After the server rejected `rejected`: registers anew unless another request
// already did. True when the identity now in force asks for a new sign-in.
std::expected<bool, ApiError> renew_install(const ApiClient& client, const store::StoreDescriptor& store,
                                            const Install& rejected);

}  // namespace plappino::server
