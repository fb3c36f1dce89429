#pragma once
// This computer's membership in its team's archive: the record `Device`
// (archive.json, archive-cli.json for the command line) and the place of the
// team key, in the keychain or in the record.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/codecs.h"
#include "base/json.h"
#include "base/result.h"
#include "store/archive_settings.h"
#include "store/record_store.h"

namespace plappino::archive {

using store::Device;

inline constexpr std::string_view kOnlyInTeamText = "Das Archiv gibt es nur im Team.";

// Where a membership record lives, and whether its key may go to the keychain.
struct ArchiveStore {
  store::RecordFiles files;
  std::string name;
  bool keychain = false;

  std::filesystem::path file() const { return store::store_file(files, name); }
};

// "archive" in the data folder; the keychain only from the application bundle.
ArchiveStore archive_store(const std::filesystem::path& data_dir);
// "archive-cli" in the data folder; never the keychain.
ArchiveStore cli_archive_store(const std::filesystem::path& data_dir);

// "archive-" + team id.
std::string team_key_account(std::string_view team_id);

// None when the file is missing, unreadable or not a record of this form.
// Every member may be missing and reads as its empty value.
std::optional<Device> load_archive_settings(const ArchiveStore& store);
// Why the record that is there cannot be opened or read, in the person's
// words; none when it can be read or is missing.
std::optional<std::string> archive_settings_unreadable(const ArchiveStore& store);
// A record that is there but cannot be read (a link to a missing file among
// them) is never replaced (the failure is why); one that was read but is no
// record of this form is kept aside first (`store::keep_broken_record`). A
// link is written through to where it points.
Result<void> save_archive_settings(const ArchiveStore& store, const Device& device);
// Removes the record's file; failures are ignored.
void remove_archive_settings(const ArchiveStore& store);

// Reads, changes and writes the record as one step against every other such
// step of this process, so no change of another caller is lost. `change`
// answers whether anything is to be written; without a record nothing happens.
// The result is the record as it now stands (none without one).
Result<std::optional<Device>> update_archive_settings(const ArchiveStore& store,
                                                      const std::function<bool(Device&)>& change);

// A new record (shareMeetings on, nothing sent) with the key in the keychain
// when the store uses it and the keychain gives it back unchanged, else in
// the record; replaces any earlier record.
Result<Device> new_device(const ArchiveStore& store, std::string team_id, std::uint32_t key_id,
                          std::span<const std::uint8_t> team_key, std::uint64_t since);

// The 32-byte team key, from the keychain or the record, or none.
std::optional<Bytes> load_team_key(bool keychain, const Device& device);

// Marks an uploaded recording for upload again; nothing for one never sent.
Result<void> mark_archive_resend(const ArchiveStore& store, std::string_view recording_id);

struct ArchiveAnswer {
  std::string team_id;
  std::uint32_t key_id = 1;
};

// The team id and key id of the server's GET /v1/archive answer, or
// "Das Archiv gibt es nur im Team.".
Result<ArchiveAnswer> read_archive_answer(const Json& answer);

}  // namespace plappino::archive
