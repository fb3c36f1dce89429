#pragma once
// A child process that keeps the computer from idling into sleep while a
// meeting records. On this machine it is `systemd-inhibit` holding an idle
// lock when the login manager answers, otherwise a plain waiting child with
// the same life: it is killed when the recording pauses or ends, and the
// kernel kills it when the thread that started it (and so the program) dies.
#include <optional>
#include <string>
#include <vector>

#include "base/subprocess.h"

namespace plappino::platform {

// A running child, or why none could be started (which changes nothing).
struct KeepAwake {
  std::optional<Child> child;
  std::string failure;
};

// The command of the keep-awake child for program `pid`: every process in it
// dies with its parent, and the innermost one also ends once `pid` is gone.
std::vector<std::string> keep_awake_command(int pid, bool inhibit_lock);

// Whether `systemd-inhibit` can take a lock here; asked once per process.
bool idle_inhibit_works();

// Starts the keep-awake child of this program.
KeepAwake keep_awake();
// Starts `argv` as a keep-awake child; a failure is held, not reported.
KeepAwake start_keep_awake(const std::vector<std::string>& argv);

// Kills a running child with SIGKILL and reaps it; a held failure is dropped.
void stop_keep_awake(KeepAwake& keep);

}  // namespace plappino::platform
