#pragma once
// The program's install folder: what `cmake --install` lays out (bin/ with
// the executable, and the marker file at its root). An update replaces the
// whole folder: the package is unpacked beside it and the two are swapped
// by renaming, so the folder is always either the old or the new program.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/install_marker.h"

namespace plappino::maintenance {

// The marker and the search for it live in platform, which tells from them
// whether the running program counts as installed.
using platform::find_install_folder;
using platform::kInstallMarker;
// The executable inside an install folder (and inside a package).
inline constexpr std::string_view kInstalledExecutable = "bin/plappino";

// Whether this process may write the folder that holds `install_folder`.
bool parent_writable(const std::filesystem::path& install_folder);

// Unpacks the package (a Brotli-compressed tar of an install folder) beside
// `install_folder` and swaps it in; gives the new executable. Refuses a
// package without marker or executable, and a folder holding entries the
// package does not lay out (it is not ours alone). The failure texts are
// technical, for the log; on failure the old folder is untouched.
Result<std::filesystem::path> replace_install_folder(const std::filesystem::path& install_folder,
                                                     std::string_view package);

}  // namespace plappino::maintenance
