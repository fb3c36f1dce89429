#pragma once
// How a program finds that it runs from its install folder: the folder that
// `cmake --install` lays out holds a marker file at its root, above bin/.
#include <filesystem>
#include <optional>
#include <string_view>

namespace plappino::platform {

// The marker that says a folder is an install folder of this program.
inline constexpr std::string_view kInstallMarker = "plappino-install";

// The nearest folder above `executable` (the path itself first) whose
// marker is a plain file; none for a run from a build folder.
std::optional<std::filesystem::path> find_install_folder(const std::filesystem::path& executable);

}  // namespace plappino::platform
