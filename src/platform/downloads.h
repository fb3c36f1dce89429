#pragma once
// The person's Downloads folder and showing a saved file there. On this
// machine the folder is the XDG download folder (XDG_DOWNLOAD_DIR, from the
// environment or the user-dirs file), else ~/Downloads; showing a file
// opens its folder with the opener.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace plappino::platform {

// The folder when it exists; none otherwise.
std::optional<std::filesystem::path> downloads_folder();

// A new file `name` in `folder` with `bytes`; a name that is taken gets
// " (2)", " (3)" … before its extension, so nothing is overwritten. Gives
// the name used.
Result<std::string> save_new_file(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

// Shows the file in the file manager (its folder, opened with the opener).
Result<void> show_file(const std::filesystem::path& file);

}  // namespace plappino::platform
