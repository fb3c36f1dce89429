/*
 * Turns the installation record into JSON and back, and settles whether its token lies in the file
 * or in the keychain. `read_install` and `save_install` hold the token rules on top of the plain
 * file functions and expect the store's lock to be held already. The load, store and update
 * functions take that lock, and the updates keep it from reading to saving so that no other change
 * made under it falls in between. `stored_swiss_server` goes straight to the file instead.
 */
#include "store/install.h"

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "platform/keychain.h"

namespace plappino::store {
namespace {

std::optional<Install> install_from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto install_id = get_string(json, "installId");
  auto token = get_string(json, "token");
  auto server = get_string(json, "server");
  // Two optionals are nested here: the outer one is empty on a wrong type, the inner one when the
  // key is missing or null. So `"email":1` rejects the whole record, while `"email":null` only
  // means no address.
  auto email = optional_field(get_string(json, "email"));
  auto relogin = optional_field(get_string(json, "relogin"));
  auto swiss = optional_field(get_string(json, "swiss"));
  auto offered = or_default(get_bool(json, "swissOffered"), false);
  // `offered` is an optional as well, so this tests whether it was readable, not its value; a
  // stored false passes.
  if (!install_id || !token || !server || !email || !relogin || !swiss || !offered) return std::nullopt;
  return Install{*install_id, *token, *server, *email, *relogin, *swiss, *offered};
}

Json install_to_json(const Install& install) {
  Json json = Json::object();
  json["installId"] = install.install_id;
  json["token"] = install.token;
  json["server"] = install.server;
  if (install.email) json["email"] = *install.email;
  if (install.relogin) json["relogin"] = *install.relogin;
  if (install.swiss) json["swiss"] = *install.swiss;
  // False is left out, since reading takes a missing key as false.
  if (install.swiss_offered) json["swissOffered"] = true;
  return json;
}

// Takes a copy, so the caller's record keeps its token.
Install without_token(Install install) {
  install.token.clear();
  return install;
}

}  // namespace

std::optional<Install> read_install_file(const RecordFiles& files, std::string_view name) {
  auto json = read_record(files, name);
  if (!json) return std::nullopt;
  return install_from_json(*json);
}

Result<void> write_install_file(const RecordFiles& files, std::string_view name, const Install& install) {
  auto bytes = PLAPPINO_TRY(files.encode(write_pretty(install_to_json(install))));
  return write_atomic(store_file(files, name), bytes, true);
}

std::optional<Install> read_install(const StoreDescriptor& store) {
  auto install = read_install_file(store.files, store.name);
  if (!install) return std::nullopt;
  if (!store.keychain) {
    // With the keychain off, an item that may still lie there is not consulted.
    if (install->token.empty()) return std::nullopt;
    return install;
  }
  if (install->token.empty()) {
    auto token = platform::keychain_get(install->install_id);
    if (!token) return std::nullopt;
    install->token = std::move(*token);
    return install;
  }
  // A token still in the file moves into the keychain; the file loses it
  // only once the keychain proves to hold the same bytes.
  if (!platform::keychain_set(install->install_id, install->token)) return install;
  // A failed read gives an empty optional, which equals no token, so the file keeps its copy. If
  // the rewrite fails, the token is still returned.
  if (platform::keychain_get(install->install_id) == install->token)
    (void)write_install_file(store.files, store.name, without_token(*install));
  return install;
}

Result<void> save_install(const StoreDescriptor& store, const Install& install) {
  if (!store.keychain) return write_install_file(store.files, store.name, install);
  // Must come before the write below, which replaces the file and with it the old id.
  auto previous = read_install_file(store.files, store.name);
  if (!platform::keychain_set(install.install_id, install.token))
    return write_install_file(store.files, store.name, install);
  // Returns early on failure, so the previous installation's item is deleted only after the new
  // file is written.
  PLAPPINO_TRY(write_install_file(store.files, store.name, without_token(install)));
  // With an unchanged id the item is the one just set and must stay.
  if (previous && previous->install_id != install.install_id) platform::keychain_delete(previous->install_id);
  return {};
}

std::optional<Install> load_install(const StoreDescriptor& store) {
  // Loading needs the lock too, because `read_install` may rewrite the file.
  std::lock_guard lock(*store.lock);
  return read_install(store);
}

Result<void> store_install(const StoreDescriptor& store, const Install& install) {
  std::lock_guard lock(*store.lock);
  return save_install(store, install);
}

void set_install_email(const StoreDescriptor& store, std::string_view install_id,
                       const std::optional<std::string>& email) {
  std::lock_guard lock(*store.lock);
  auto install = read_install(store);
  if (!install || install->install_id != install_id) return;
  if (email) {
    // The same address still counts as a change while `relogin` is set, because signing in clears
    // it.
    if (install->email == email && !install->relogin) return;
    install->email = email;
    install->relogin.reset();
  } else {
    if (!install->email) return;
    install->email.reset();
  }
  (void)save_install(store, *install);
}

void update_install_server(const StoreDescriptor& store, std::string_view install_id,
                           const std::optional<std::string>& swiss, bool offered) {
  std::optional<std::string> address;
  if (swiss) {
    if (auto trimmed = trim_unicode(*swiss); !trimmed.empty()) address = std::move(trimmed);
  }
  std::lock_guard lock(*store.lock);
  auto install = read_install(store);
  if (!install || install->install_id != install_id) return;
  // Compares the trimmed address, so added blanks alone cause no write.
  if (install->swiss == address && install->swiss_offered == offered) return;
  install->swiss = std::move(address);
  install->swiss_offered = offered;
  (void)save_install(store, *install);
}

std::optional<std::string> stored_swiss_server(const StoreDescriptor& store, std::string_view api_base) {
  auto install = read_install_file(store.files, store.name);
  if (!install || !install->swiss || trim_unicode(*install->swiss).empty() || install->server != api_base)
    return std::nullopt;
  return install->swiss;
}

}  // namespace plappino::store
