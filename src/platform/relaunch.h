#pragma once
// The running program's own executable, and starting it again in place.
#include <filesystem>

#include "base/result.h"

namespace plappino::platform {

// The absolute, canonical path of the running executable; empty when it
// cannot be determined.
std::filesystem::path own_executable();

// After an update moved the program: the executable the next relaunch starts.
void set_relaunch_executable(std::filesystem::path executable);

// Replaces the running process with a fresh start of its executable (or the
// one set above) and its original arguments. Returns only on failure. Files opened close-on-exec
// (the single-instance lock among them) are let go on the way.
Result<void> relaunch_self();

}  // namespace plappino::platform
