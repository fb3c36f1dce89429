#pragma once
// Where the program keeps its files: the per-user data folder and the folder
// of recordings inside it.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace plappino::store {

inline constexpr std::string_view kBundleIdentifier = "one.lindenhaus.voxhafen.desktop";

// $HOME/Library/Application Support/<bundle identifier>; without HOME the
// same path relative to the working folder. Not created here.
std::filesystem::path data_dir();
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
