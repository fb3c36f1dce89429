#pragma once
// Where the program keeps its files: the per-user data folder and the folder
// of recordings inside it.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace plappino::store {

inline constexpr std::string_view kBundleIdentifier = "one.lindenhaus.voxhafen.desktop";

// The data folder: the old place while a folder is there (it could not be
// moved, see `move_old_data_dir`), otherwise the new one. Not created here.
std::filesystem::path data_dir();
// The new place: $XDG_DATA_HOME/plappino when that is an absolute path (the
// base-directory rules ignore relative ones), else $HOME/.local/share/plappino;
// without HOME relative to the working folder.
std::filesystem::path xdg_data_dir();
// The old place, where earlier versions kept it:
// $HOME/Library/Application Support/<bundle identifier>.
std::filesystem::path old_data_dir();
// The data folder joined with "recordings": one folder per recording id.
std::filesystem::path recordings_dir();

// An id a web page may name: non-empty, ASCII letters, digits and "-" only,
// so the folder it names can never lie outside the recordings folder.
bool is_valid_recording_id(std::string_view id);

// The folder of an existing recording in `recordings`, or "Gibt es nicht."
// for an unusable id, a missing folder or a plain file of that name.
Result<std::filesystem::path> find_recording_dir(const std::filesystem::path& recordings, std::string_view id);
// The same in `recordings_dir()`.
Result<std::filesystem::path> recording_dir(std::string_view id);

}  // namespace plappino::store
