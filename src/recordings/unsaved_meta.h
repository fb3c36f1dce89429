#pragma once
// Records the disk had no room for. When a recording's `meta.json` cannot be
// written (a full disk), its record is kept here, in memory, until a later
// write succeeds, and until then it, not the file, is the recording's state:
// an upload's answer, paid with the person's minutes, is never asked for
// again, and the retry time of a failed upload holds although the file still
// shows the state before it. What is kept ends with the process, or with
// the folder; the file then tells the state again.
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "recordings/meta.h"

namespace plappino::recordings {

// The record kept for `folder`, if any.
std::optional<Meta> unsaved_meta(const std::filesystem::path& folder);

// The record kept for `folder`, else its `meta.json` (none when that is
// missing or unreadable).
std::optional<Meta> current_meta(const std::filesystem::path& folder);

// Writes `meta` as the folder's `meta.json`; when that fails, keeps it until
// a later write. A write that succeeds lets go of what was kept. Saves of
// one folder follow each other: the last one is what the folder holds.
Result<void> save_meta(const std::filesystem::path& folder, const Meta& meta);

// Writes the record kept for `folder`; true when one was written.
bool write_unsaved_meta(const std::filesystem::path& folder);

// Lets go of every record kept for a folder that has been removed since.
// A folder's own look-ups drop its record once the folder is gone; this is
// for the folders nobody asks about any more.
void forget_unsaved_meta_of_removed_folders();

}  // namespace plappino::recordings
