#include "platform/keep_awake.h"

#include <unistd.h>

#include <chrono>
#include <csignal>

namespace plappino::platform {

namespace {

// `setpriv` asks the kernel to kill the process it runs when that process's
// parent thread ends; the setting survives exec but not fork, so each level
// of the command carries its own.
std::vector<std::string> dies_with_parent(std::vector<std::string> command) {
  std::vector<std::string> argv{"setpriv", "--pdeathsig", "KILL", "--"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

}  // namespace

std::vector<std::string> keep_awake_command(int pid, bool inhibit_lock) {
  // `--pid` also ends the waiter when the program dies before the death
  // setting took hold.
  auto waiter = dies_with_parent({"tail", "--pid=" + std::to_string(pid), "-f", "/dev/null"});
  if (!inhibit_lock) return waiter;
  std::vector<std::string> inhibit{"systemd-inhibit", "--what=idle", "--who=Plappino",
                                   "--why=Aufnahme läuft", "--mode=block"};
  inhibit.insert(inhibit.end(), waiter.begin(), waiter.end());
  return dies_with_parent(std::move(inhibit));
}

bool idle_inhibit_works() {
  static const bool works = [] {
    SpawnOptions probe;
    probe.argv = {"systemd-inhibit", "--what=idle", "--who=Plappino", "--why=Probe", "--mode=block", "true"};
    auto run = run_process(probe, std::chrono::milliseconds(3000));
    return run && !run->timed_out && run->status.success();
  }();
  return works;
}

KeepAwake start_keep_awake(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.argv = argv;
  auto child = Child::start(options);
  if (!child) return KeepAwake{std::nullopt, child.error()};
  return KeepAwake{std::move(*child), {}};
}

KeepAwake keep_awake() {
  return start_keep_awake(keep_awake_command(static_cast<int>(::getpid()), idle_inhibit_works()));
}

void stop_keep_awake(KeepAwake& keep) {
  if (keep.child) {
    keep.child->kill(SIGKILL);
    keep.child->wait();
  }
  keep = KeepAwake{};
}

}  // namespace plappino::platform
