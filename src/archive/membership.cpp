/*
 * Keeps this computer's membership in a team archive: a settings record on disk, and the team key
 * either in the keychain or inside that record. new_device writes both, load_team_key finds the
 * key again, and later changes go through update_archive_settings, which reads, changes and saves
 * under one lock. The app and the command line tool use records of different names. The last
 * function reads the team id and key id out of a JSON answer.
 */
#include "archive/membership.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "archive/crypto.h"
#include "platform/keychain.h"

namespace plappino::archive {
namespace {

constexpr std::string_view kUnreadableLead = "Deine Mitgliedschaft im Team-Archiv lässt sich nicht lesen";

// Allocated once and never destroyed, so a thread still running while the program exits does not
// meet a destroyed mutex.
std::mutex& record_mutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

ArchiveStore store_named(const std::filesystem::path& data_dir, std::string name, bool keychain) {
  return ArchiveStore{.files = {.folder = data_dir}, .name = std::move(name), .keychain = keychain};
}

// A missing member reads as its empty value; a present one of another type
// makes the whole record unreadable.
template <class T>
bool read_member(const Json& json, std::string_view key, Field<T> (*reader)(const Json&, std::string_view),
                 T& out) {
  auto value = reader(json, key);
  if (value) {
    out = std::move(*value);
    return true;
  }
  // Only absence is forgiven, and `out` then keeps the value it had.
  return value.error() == FieldError::absent;
}

// The chain stops at the first member of a wrong type, and the half-filled device is dropped, so a
// caller gets either the whole record or nothing.
std::optional<Device> device_from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  Device d;
  const bool ok = read_member(json, "teamId", get_string, d.team_id) && read_member(json, "keyId", get_u32, d.key_id) &&
                  read_member(json, "key", get_string, d.key) && read_member(json, "since", get_u64, d.since) &&
                  read_member(json, "shareMeetings", get_bool, d.share_meetings) &&
                  read_member(json, "dictations", get_bool, d.dictations) &&
                  read_member(json, "slackUrl", get_string, d.slack_url) &&
                  read_member(json, "sent", get_string_list, d.sent) &&
                  read_member(json, "resend", get_string_list, d.resend) &&
                  read_member(json, "unconfirmed", get_string_list, d.unconfirmed);
  if (!ok) return std::nullopt;
  return d;
}

}  // namespace

ArchiveStore archive_store(const std::filesystem::path& data_dir) {
  return store_named(data_dir, "archive", platform::in_app_bundle());
}

// Never uses the keychain, so new_device puts the key into the record itself.
ArchiveStore cli_archive_store(const std::filesystem::path& data_dir) {
  return store_named(data_dir, "archive-cli", false);
}

// Depends on the team id alone, so that new_device and load_team_key arrive at the same entry.
std::string team_key_account(std::string_view team_id) { return "archive-" + std::string(team_id); }

// A missing and an unreadable record both give nullopt.
std::optional<Device> load_archive_settings(const ArchiveStore& store) {
  auto json = store::read_record(store.files, store.name);
  if (!json) return std::nullopt;
  return device_from_json(*json);
}

// Gives a text only when reading reports the record as unreadable; having no record is no error
// and gives nullopt.
std::optional<std::string> archive_settings_unreadable(const ArchiveStore& store) {
  const auto stored = store::read_record(store.files, store.name);
  if (stored || stored.error() != store::ReadFailure::unreadable) return std::nullopt;
  return store::unreadable_record_text(kUnreadableLead, store.file());
}

// Does not take the lock: update_archive_settings and new_device call it while holding it, and
// std::mutex cannot be locked twice by one thread. If making way for the record fails, nothing is
// saved.
Result<void> save_archive_settings(const ArchiveStore& store, const Device& device) {
  const auto is_device = [](const Json& json) { return device_from_json(json).has_value(); };
  (void)PLAPPINO_TRY(
      store::make_way_for_record(store.file(), store::read_record(store.files, store.name), is_device, kUnreadableLead));
  return store::save_archive_settings(store.files, store.name, device);
}

void remove_archive_settings(const ArchiveStore& store) { store::remove_record(store.files, store.name); }

// Without a membership this succeeds with an empty optional and `change` is not called. When
// `change` returns false nothing is written. `change` runs under the lock, so it must not call
// this function or new_device.
Result<std::optional<Device>> update_archive_settings(const ArchiveStore& store,
                                                      const std::function<bool(Device&)>& change) {
  std::scoped_lock lock(record_mutex());
  auto device = load_archive_settings(store);
  if (!device) return std::optional<Device>();
  if (change(*device)) PLAPPINO_TRY(save_archive_settings(store, *device));
  return device;
}

// `team_key` has to be 32 bytes long, because load_team_key accepts no other length. The lock is
// taken only for the save, so keychain calls do not hold up other updates.
Result<Device> new_device(const ArchiveStore& store, std::string team_id, std::uint32_t key_id,
                          std::span<const std::uint8_t> team_key, std::uint64_t since) {
  Device device{.team_id = std::move(team_id), .key_id = key_id, .key = "", .since = since,
                .share_meetings = true};
  const std::string key_text = encode_base64url(team_key);
  bool in_keychain = false;
  if (store.keychain) {
    const std::string account = team_key_account(device.team_id);
    // Only a keychain that gives the key back unchanged may keep it alone.
    in_keychain = platform::keychain_set(account, key_text) && platform::keychain_get(account) == key_text;
  }
  // An empty key in the record is the sign by which load_team_key turns to the keychain.
  if (!in_keychain) device.key = key_text;
  std::scoped_lock lock(record_mutex());
  PLAPPINO_TRY(save_archive_settings(store, device));
  return device;
}

// A key in the record takes precedence, and the keychain is asked only when there is none.
// Missing, undecodable and wrongly sized keys all give nullopt.
std::optional<Bytes> load_team_key(bool keychain, const Device& device) {
  std::optional<std::string> text = device.key;
  if (device.key.empty() && keychain) text = platform::keychain_get(team_key_account(device.team_id));
  if (!text) return std::nullopt;
  auto bytes = decode_base64url(*text);
  if (!bytes || bytes->size() != kTeamKeySize) return std::nullopt;
  return std::move(*bytes);
}

// Marks only a recording that was sent and is not marked yet; otherwise the lambda returns false
// and the record is not rewritten. A computer without a membership counts as success.
Result<void> mark_archive_resend(const ArchiveStore& store, std::string_view recording_id) {
  auto updated = update_archive_settings(store, [&](Device& device) {
    if (std::ranges::find(device.sent, recording_id) == device.sent.end()) return false;
    if (std::ranges::find(device.resend, recording_id) != device.resend.end()) return false;
    device.resend.emplace_back(recording_id);
    return true;
  });
  if (!updated) return fail(updated.error());
  return {};
}

// The team id is required, and a missing team, one that is not an object or an id that is not text
// all give the same error. The key id is optional and keeps its default when it cannot be read.
Result<ArchiveAnswer> read_archive_answer(const Json& answer) {
  auto team = get_value(answer, "team");
  if (!team || !(*team)->is_object()) return fail(std::string(kOnlyInTeamText));
  auto team_id = get_string(**team, "id");
  if (!team_id) return fail(std::string(kOnlyInTeamText));
  ArchiveAnswer read{.team_id = std::move(*team_id)};
  // Only a whole number of at least 0 counts; its low 32 bits are the id.
  if (auto key_id = get_u64(answer, "keyId")) read.key_id = static_cast<std::uint32_t>(*key_id);
  return read;
}

}  // namespace plappino::archive
