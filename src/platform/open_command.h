#pragma once
// The system's `open` command: hands addresses and files to their default
// application. On this machine it is `xdg-open`, started with the same
// argument vector (never through a shell).
#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace plappino::platform {

// Starts the opener with `args` and returns once it has ended, or after a
// short wait while it runs on (it is then waited for on a thread of its
// own). Fails with a German text when it cannot start or ends with a
// failure (nothing on the desktop opens such an address or folder).
// It blocks for up to that wait: call it from the runtime's blocking side,
// never from the main thread, whose windows, bar and tray would stand still.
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
// How long `run_open` waits for the opener to end before it counts the
// opener as running on, until `reset`. A test whose opener ends when told
// stretches it, so that a loaded machine cannot turn the opener's failure
// into one that runs on.
void verdict_wait(std::chrono::milliseconds wait);

}  // namespace open_sim

}  // namespace plappino::platform
