/*
 * Stores secrets by account, either in a map in memory or in the desktop's keyring, and decides
 * whether the program counts as installed. One flag in the shared state picks the store;
 * use_system_keychain turns it on and keychain_sim::reset turns it off. Reads from both stores
 * pass the same check for empty or invalid text. The mutex guards the flag, the map and the test
 * controls, but is not held during calls to the keyring.
 */
#include "platform/keychain.h"

#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>

#include "base/unicode.h"
#include "platform/install_marker.h"
#include "platform/secret_service.h"

namespace plappino::platform {
namespace {

// The statuses a write can end with, and the system's message for each.
constexpr int kErrSecSuccess = 0;

const char* status_message(int status) {
  switch (status) {
    case -25291: return "No keychain is available.";
    case -25293: return "The user name or passphrase you entered is not correct.";
    case -25308: return "User interaction is not allowed.";
    case -34018: return "A required entitlement isn't present.";
    // keychain_set adds the number to the message, so an unlisted status can still be told apart.
    default: return "Unknown keychain error.";
  }
}

// The simulated keychain: items of our service by account, plus the test controls.
struct SimulatedKeychain {
  std::mutex mutex;
  // The transparent comparison lets a string_view be looked up without building a string first.
  std::map<std::string, std::string, std::less<>> items;
  // Looked at before `items`, so an override also answers for an account that has no item.
  std::map<std::string, std::string, std::less<>> read_overrides;
  int write_status = kErrSecSuccess;
  std::optional<bool> forced_bundle;
  // Items go to the desktop's keyring instead of the map above.
  bool system = false;
};

SimulatedKeychain& keychain() {
  static SimulatedKeychain& k = *new SimulatedKeychain;
  return k;
}

// Valid text survives decoding and encoding unchanged; a lone byte F6, for example, does not come
// back as itself.
bool is_valid_utf8(std::string_view bytes) { return to_utf8(to_u32(bytes)) == bytes; }

std::optional<std::string> executable_path() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminating zero and cuts a long path silently, so a completely filled buffer
  // is treated as cut off and refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Takes and releases the mutex itself. The mutex is not recursive, so a caller must not already
// hold it.
bool system_in_use() {
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  return k.system;
}

}  // namespace

bool use_system_keychain() {
  // Asked before locking; when nothing answers, the flag stays as it was.
  if (!secret_service_answers()) return false;
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  k.system = true;
  return true;
}

bool system_keychain_in_use() { return system_in_use(); }

std::optional<std::string> keychain_get(std::string_view account) {
  auto& k = keychain();
  std::string bytes;
  if (system_in_use()) {
    // The overrides and the map are not consulted once the keyring is in use.
    auto item = secret_service_get(account);
    if (!item) return std::nullopt;
    bytes = std::move(*item);
  } else {
    std::lock_guard lock(k.mutex);
    if (auto o = k.read_overrides.find(account); o != k.read_overrides.end()) {
      bytes = o->second;
    } else if (auto i = k.items.find(account); i != k.items.end()) {
      bytes = i->second;
    } else {
      return std::nullopt;
    }
  }
  // Applies to overrides too: overriding an account with empty bytes makes it read as missing.
  if (bytes.empty() || !is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

Result<void> keychain_set(std::string_view account, std::string_view secret) {
  if (system_in_use()) return secret_service_set(account, secret);
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  // Checked before the map is touched, so a failed write leaves the old secret in place. Writes to
  // the keyring do not see this status.
  if (k.write_status != kErrSecSuccess)
    return fail("Schlüsselbund: " + std::string(status_message(k.write_status)) + " (" +
                std::to_string(k.write_status) + ")");
  k.items.insert_or_assign(std::string(account), std::string(secret));
  return {};
}

void keychain_delete(std::string_view account) {
  if (system_in_use()) return secret_service_delete(account);
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  if (auto i = k.items.find(account); i != k.items.end()) k.items.erase(i);
}

bool is_app_bundle_executable(std::string_view executable_path) {
  if (executable_path.empty()) return false;
  // The bundle rule looks only at the text of the path, which need not exist; the second rule
  // looks for the marker on disk.
  return executable_path.find(".app/Contents/MacOS/") != std::string_view::npos ||
         find_install_folder(std::filesystem::path(executable_path)).has_value();
}

bool in_app_bundle_at(std::string_view executable_path) {
  // Items kept only for the run would lose the secrets at the next start:
  // without a keyring they stay in their records.
  return system_in_use() && is_app_bundle_executable(executable_path);
}

bool in_app_bundle() {
  {
    // The block releases the lock before in_app_bundle_at, which takes it again through
    // system_in_use and would otherwise deadlock.
    auto& k = keychain();
    std::lock_guard lock(k.mutex);
    if (k.forced_bundle) return *k.forced_bundle;
  }
  auto path = executable_path();
  // A path that cannot be read counts as not installed, so the secrets stay in their records.
  return path && in_app_bundle_at(*path);
}

namespace keychain_sim {

void reset() {
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  k.items.clear();
  k.read_overrides.clear();
  k.write_status = kErrSecSuccess;
  k.forced_bundle.reset();
  // Only switches back to the map; items already in the keyring are left there.
  k.system = false;
}

void fail_writes(int status) {
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  k.write_status = status;
}

void override_read(std::string_view account, std::string bytes) {
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  k.read_overrides.insert_or_assign(std::string(account), std::move(bytes));
}

void put_item(std::string_view account, std::string bytes) {
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  k.items.insert_or_assign(std::string(account), std::move(bytes));
}

std::optional<std::string> item(std::string_view account) {
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  if (auto i = k.items.find(account); i != k.items.end()) return i->second;
  return std::nullopt;
}

std::size_t item_count() {
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  return k.items.size();
}

void force_in_app_bundle(std::optional<bool> answer) {
  auto& k = keychain();
  std::lock_guard lock(k.mutex);
  k.forced_bundle = answer;
}

}  // namespace keychain_sim

}  // namespace plappino::platform
