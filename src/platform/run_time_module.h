#pragma once
// Parts of the program that only some runs need, kept in shared modules the
// program opens when it needs them: a run that never opens one never loads
// the libraries it links.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace plappino::platform {

// The folder the modules sit in: the running executable's own, in the
// build tree as in the install folder.
std::filesystem::path module_folder();

// Opens the module at `path` with every symbol bound at once, and gives the
// address of its entry `symbol`. The module stays loaded until exit. The
// failure text is the loader's, for the log.
Result<void*> open_module_entry(const std::filesystem::path& path, std::string_view symbol);

}  // namespace plappino::platform
