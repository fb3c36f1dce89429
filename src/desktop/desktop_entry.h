#pragma once
// The menu entry (a .desktop file) an install folder carries.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace plappino::desktop {

// The menu entry of an install folder (share/applications/plappino.desktop
// below it) that starts `program` and shows the folder's icon.
std::filesystem::path menu_entry_file(const std::filesystem::path& install_folder);
std::string menu_entry(const std::filesystem::path& install_folder, const std::filesystem::path& program);

// An update replaces the install folder with one laid out on another
// machine, whose entry names that machine's paths: the entry is written
// again when it names anything else. A missing entry stays missing (the
// person removed it). Gives whether it wrote.
Result<bool> refresh_menu_entry(const std::filesystem::path& install_folder, const std::filesystem::path& program);

}  // namespace plappino::desktop
