#pragma once
// What every stored record shares: the store descriptor, the path of a
// record file, the atomic write, and the strict reading of a record.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace plappino::store {

// The folder and the file format of a store's records. The hooks turn a
// record's JSON text into the file's bytes and back; both are plain copies
// in every store of the program.
struct RecordFiles {
  std::filesystem::path folder;
  std::string extension = "json";
  std::function<Result<std::string>(std::string)> encode = [](std::string bytes) -> Result<std::string> {
    return bytes;
  };
  std::function<std::string(std::string)> decode = [](std::string bytes) { return bytes; };
};

// One store of records, made once per run and kept until the process ends.
struct StoreDescriptor {
  std::filesystem::path folder;
  RecordFiles files;
  // The record's file name without extension ("install", "install-cli").
  std::string name;
  // Held by every locked read and read-modify-write of the store's record.
  std::unique_ptr<std::mutex> lock = std::make_unique<std::mutex>();
  // Whether the secrets of this store's records go to the keychain.
  bool keychain = false;
};

// Creates the data folder (a failure is ignored) and describes the
// application's installation store "install", keychain off.
StoreDescriptor open_store(const std::filesystem::path& data_folder);
// The same for the command-line modes: "install-cli", keychain always off.
StoreDescriptor cli_install_store(const std::filesystem::path& data_folder);

// folder / (name + "." + extension).
std::filesystem::path store_file(const RecordFiles& files, std::string_view name);

// Writes `bytes` to `path` whole: a temporary sibling created exclusively with
// the record's mode (0600 private, 0666 otherwise; the umask applies), written,
// synced, renamed onto the target, then the folder synced. A reader sees the
// old or the new file whole. The failure text is the system's description.
Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes, bool private_record);
// Writes every byte to the open file (retrying short writes and
// interrupts); the failure text is the system's description.
Result<void> write_all(int fd, std::string_view bytes);

// The temporary sibling `write_atomic` uses for its `counter`-th write.
std::filesystem::path atomic_temp_path(const std::filesystem::path& path, std::uint64_t counter);

// Deletes the record's file; a missing file or any failure is ignored.
void remove_record(const RecordFiles& files, std::string_view name);

// Why a record could not be read. A missing file is kept apart from one
// that is there but cannot be opened or read whole, which must not be
// overwritten unseen, and from one that was read but does not parse, which
// may be replaced once a copy of it is kept aside. A link whose target is
// missing cannot be read: what it points to may come back (a drive not
// mounted yet), so it is no first run.
enum class ReadFailure { missing, unreadable, damaged };

// The whole file parsed strictly as one JSON value.
std::expected<Json, ReadFailure> read_json_file(const std::filesystem::path& path);
// The same through the decode hook of `files`, for the record `name`.
std::expected<Json, ReadFailure> read_record(const RecordFiles& files, std::string_view name);

// Keeps a copy of a damaged record (with the file's mode) before a write
// replaces it, so what the person typed stays on disk: "<file>.broken", or
// when that name is taken "<file>.broken-2", "-3" and so on, so an earlier
// copy, perhaps the only one of the person's record, is never replaced. The
// copy is a new file and never written through a link found at its name.
// The failure is the system's description.
Result<void> keep_broken_record(const std::filesystem::path& path);

// A link whose target is missing.
bool is_dangling_link(const std::filesystem::path& path);

// Where a record at `path` is written: through a link to where it points,
// so the link and the record there stay in use. Only a record that was read
// is written, so a link's target is there.
std::filesystem::path record_write_path(const std::filesystem::path& path);

// The person's words for a record file that is there but cannot be read:
// `lead`, then why in brackets ("Deine Einstellungen lassen sich nicht lesen
// (keine Berechtigung)."). A folder in the file's place is named by
// `folder_in_place`, by default as "<file> ist ein Ordner".
std::string unreadable_record_text(std::string_view lead, const std::filesystem::path& path,
                                   std::string_view folder_in_place = {});

// Before a new record is written over the file at `path`, from what reading
// that file gave: a file that is there but cannot be read is never replaced
// (the failure is `unreadable_record_text(unreadable_lead, path,
// folder_in_place)`), and one that was read but is no valid record is kept
// aside first.
Result<void> make_way_for_record(const std::filesystem::path& path, const std::expected<Json, ReadFailure>& stored,
                                 const std::function<bool(const Json&)>& valid, std::string_view unreadable_lead,
                                 std::string_view folder_in_place = {});

// How many `write_atomic` calls of this process have succeeded so far: a
// write that waits for room tries again once another one got through.
std::uint64_t successful_writes();

// Test seam: called between the temporary file being complete and its
// rename (nullptr removes it).
void set_before_rename_hook(std::function<void(const std::filesystem::path& temp)> hook);

}  // namespace plappino::store
