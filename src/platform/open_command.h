#pragma once
// The system's `open` command: hands addresses and files to their default
// application. On this machine it is `xdg-open`, started with the same
// argument vector (never through a shell).
#include <string>
#include <vector>

#include "base/result.h"

namespace plappino::platform {

// Starts the opener with `args` and returns once it has ended, or after a
// short wait while it runs on (it is then waited for on a thread of its
// own). Fails with a German text when it cannot start or ends with a
// failure (nothing on the desktop opens such an address or folder).
Result<void> run_open(const std::vector<std::string>& args);

namespace open_sim {

// While on, `run_open` only records its arguments (and fails when
// `fail_next` was set) instead of starting a process.
void record_only(bool on);
void reset();
// The argument vectors given to `run_open` while recording.
std::vector<std::vector<std::string>> calls();
// The next recorded `run_open` fails.
void fail_next();

}  // namespace open_sim

}  // namespace plappino::platform
