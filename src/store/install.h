#pragma once
// The installation identity: the id and bearer token the installation
// registered with the server, kept in install.json (install-cli.json for the
// command-line modes), with the token in the keychain when the store's
// keychain flag is on.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/record_store.h"

namespace plappino::store {

struct Install {
  std::string install_id;
  std::string token;  // empty in the file while it lies in the keychain
  std::string server;
  std::optional<std::string> email = {};
  std::optional<std::string> relogin = {};
  std::optional<std::string> swiss = {};
  bool swiss_offered = false;

  bool operator==(const Install&) const = default;
};

// The file as stored, without lock or keychain; none when missing or invalid.
std::optional<Install> read_install_file(const RecordFiles& files, std::string_view name);
Result<void> write_install_file(const RecordFiles& files, std::string_view name, const Install& install);

// The record with its token (from the keychain where it lies there), or none.
// Moves a token found in the file into the keychain. Caller holds the lock.
std::optional<Install> read_install(const StoreDescriptor& store);
// Writes the record, its token to the keychain where possible. Caller holds the lock.
Result<void> save_install(const StoreDescriptor& store, const Install& install);

// `read_install` and `save_install` under the store's lock.
std::optional<Install> load_install(const StoreDescriptor& store);
Result<void> store_install(const StoreDescriptor& store, const Install& install);

// Guarded updates of the stored record; they change nothing when the stored
// installation has another id, and ignore a failed write.
void set_install_email(const StoreDescriptor& store, std::string_view install_id,
                       const std::optional<std::string>& email);
void update_install_server(const StoreDescriptor& store, std::string_view install_id,
                           const std::optional<std::string>& swiss, bool offered);

// The Swiss server stored for an installation registered at `api_base`;
// read without lock and keychain.
std::optional<std::string> stored_swiss_server(const StoreDescriptor& store, std::string_view api_base);

}  // namespace plappino::store
