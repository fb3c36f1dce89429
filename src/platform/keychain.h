#pragma once
// Generic-password items of the program's own keychain service, and the test
// whether the program runs from its application bundle.
//
// Items live in memory for the run until `use_system_keychain` finds the
// desktop's keyring; from then on they go there. The controls in
// `keychain_sim` act on the items in memory; they let tests make writes
// fail, make a read return other bytes, or decide what `in_app_bundle`
// answers.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace plappino::platform {

// The service of every item: the bundle identifier.
inline constexpr std::string_view kKeychainService = "one.lindenhaus.voxhafen.desktop";

// Called once at start: when a keyring answers on the session bus, every
// following call keeps its items there. Gives whether it does.
bool use_system_keychain();
bool system_keychain_in_use();

// The item's data as text; none when there is no item, it is empty, it is not
// valid UTF-8, or the keychain fails.
std::optional<std::string> keychain_get(std::string_view account);
// Adds the item, or replaces the data of the existing one.
Result<void> keychain_set(std::string_view account, std::string_view secret);
// Removes the item; a missing item or a failure is silent.
void keychain_delete(std::string_view account);

// Whether the secrets leave their records for the keychain: the running
// executable lies inside an application bundle or an install folder, and
// the desktop's keyring is in use.
bool in_app_bundle();
// The same answer for an executable at this path.
bool in_app_bundle_at(std::string_view executable_path);
// The path rule of `in_app_bundle`: inside an application bundle, or below
// a folder holding the install marker.
bool is_app_bundle_executable(std::string_view executable_path);

namespace keychain_sim {

// Forgets every item and every control below, and returns to the items in
// memory.
void reset();
// Every following `keychain_set` fails with this status (0 lets them succeed again).
void fail_writes(int status);
// `keychain_get` of this account returns these bytes instead of the item's.
void override_read(std::string_view account, std::string bytes);
// Stores raw bytes as an item, bypassing `keychain_set` (for empty or non-UTF-8 data).
void put_item(std::string_view account, std::string bytes);
// The raw bytes of an item, as stored.
std::optional<std::string> item(std::string_view account);
std::size_t item_count();
// Makes `in_app_bundle` answer this instead of testing the executable's path
// (none restores the real test).
void force_in_app_bundle(std::optional<bool> answer);

}  // namespace keychain_sim

}  // namespace plappino::platform
