#pragma once
// Earlier versions kept the data folder at a macOS place in the home folder.
// At start it moves to the Linux place with one rename, so it arrives whole
// or stays where it was; a folder that cannot be moved keeps being used
// where it is (`data_dir` looks there first). A crash during the move
// leaves it at one of the two places, and the next start finds it there.
#include <filesystem>

#include "base/result.h"

namespace plappino::store {

enum class DataDirMove { nothing_to_move, moved };

// Moves the folder `from` to `to` when there is one. Fails with the
// system's reason when the rename cannot be done (another file system, a
// `to` that already holds files, no right to write); `from` then stays
// whole. Empty parents that only held the folder at the old place go too.
Result<DataDirMove> move_data_dir(const std::filesystem::path& from, const std::filesystem::path& to);

// The same from `old_data_dir()` to `xdg_data_dir()`.
Result<DataDirMove> move_old_data_dir();

}  // namespace plappino::store
