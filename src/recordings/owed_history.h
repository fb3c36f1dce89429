#pragma once
// History entries the disk had no room for. A dictation's text that came
// but could not be added to the history is owed by its record: `meta.json`
// notes the time the entry is to have (`history_owed_at`), so the entry is
// made from the record's text once there is room, at the worker's next
// passes or after a restart, never by sending the recording again.
// Clearing the history drops what is owed until then, for good.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "recordings/meta.h"

namespace plappino::recordings {

// Adds the entry of the dictation in `folder` to the history; when that
// fails, its record notes the entry as owed (kept in memory with the record
// until the disk takes it, unsaved_meta.h). Gives the failure of the add.
Result<void> add_history_entry_or_owe(const std::filesystem::path& data_folder, const std::filesystem::path& folder,
                                      const std::string& text, const std::optional<std::string>& original,
                                      std::uint64_t at);

// Whether `meta` owes a history entry.
bool owes_history_entry(const Meta& meta);

// Settles what the record of `folder` owes: adds the entry at the place of
// its time, once however often this runs, and takes the note off; with the
// history off the entry is dropped, as the person keeps none. An entry the
// disk still has no room for stays owed. True when the history or the
// record changed.
bool settle_owed_history_entry(const std::filesystem::path& data_folder, const std::filesystem::path& folder,
                               bool history);

// Removes the history (store::clear_history) and drops every entry that the
// records in `recordings_folder` owe; those stay in the history only when
// the history could not be removed.
Result<void> clear_history_and_owed(const std::filesystem::path& data_folder,
                                    const std::filesystem::path& recordings_folder);

}  // namespace plappino::recordings
