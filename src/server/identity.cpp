/*
 * Keeps one identity per store record and ties it to the base address it was registered at. Both
 * entry points that take the installation lock hold it across load, network call and save, so
 * concurrent callers wait and then find the identity the first one stored. Registration returns an
 * identity only once it has been saved.
 */
#include "server/identity.h"

#include <mutex>

#include "server/records.h"
#include "server/request.h"

namespace plappino::server {
namespace {

// The id and token travel in a header line; a line break in them would add
// lines of the server's choosing to every later request.
bool fits_in_header(std::string_view value) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
  // control characters.
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::expected<Install, ApiError> current_install(const ApiClient& client, const store::StoreDescriptor& store) {
  std::scoped_lock lock(*client.install_lock);
  return ensure_install(client, store);
}

std::expected<Install, ApiError> ensure_install(const ApiClient& client, const store::StoreDescriptor& store) {
  // A record made at another base counts as none, so changing the base leads to a new
  // registration.
  if (auto stored = store::load_install(store); stored && stored->server == client.base) return *stored;
  return register_install(std::nullopt, client, store);
}

std::expected<Install, ApiError> register_install(std::optional<std::string> relogin, const ApiClient& client,
                                                  const store::StoreDescriptor& store) {
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = client.base + "/v1/install";
  auto answer = client.http.send(request);
  if (!answer) return std::unexpected(temporary_error(kConnectionText));
  if (!is_accepted(*answer)) return std::unexpected(read_error_body(*answer));
  auto created = read_created(answer->body);
  if (!created || !fits_in_header(created->install_id) || !fits_in_header(created->token))
    return std::unexpected(temporary_error(kConnectionText));

  Install install{
      .install_id = std::move(created->install_id),
      .token = std::move(created->token),
      .server = client.base,
      .email = std::nullopt,
      .relogin = std::move(relogin),
      .swiss = std::nullopt,
      .swiss_offered = false,
  };
  // If saving fails, the new identity is dropped and the caller gets an error; a later call
  // registers again.
  if (!store::store_install(store, install)) return std::unexpected(temporary_error(kSaveFailedText));
  return install;
}

std::expected<bool, ApiError> renew_install(const ApiClient& client, const store::StoreDescriptor& store,
                                            const Install& rejected) {
  std::scoped_lock lock(*client.install_lock);
  std::expected<Install, ApiError> now;
  // Two requests rejected under A: the first stores B, the second finds B instead of A and takes
  // it without another POST.
  if (auto stored = store::load_install(store); stored && stored->install_id == rejected.install_id) {
    // A person who was signed in keeps being asked to sign in again.
    now = register_install(rejected.email ? rejected.email : rejected.relogin, client, store);
  } else {
    now = ensure_install(client, store);
  }
  if (!now) return std::unexpected(std::move(now).error());
  return now->relogin.has_value();
}

}  // namespace plappino::server
