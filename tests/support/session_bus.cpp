#include "support/session_bus.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace plappino::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Whether any process of the group still exists.
bool group_alive(int group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

}  // namespace

SessionBus::SessionBus(std::vector<std::string> env) {
  const fs::path socket = folder_ / "bus";
  address_ = "unix:path=" + socket.string();
  env.push_back("HOME=" + folder_.path().string());
  env.push_back("XDG_RUNTIME_DIR=" + folder_.path().string());
  env.push_back(address_env());
  SpawnOptions options;
  options.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
  options.env = std::move(env);
  options.own_process_group = true;
  auto daemon = Child::start(options);
  if (!daemon) return;
  // Generous for a loaded machine; a daemon that ended at its start is not waited for.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(socket)) {
    if (daemon->wait_for(50ms) || std::chrono::steady_clock::now() > until) return;  // the Child kills it
  }
  daemon_ = std::move(*daemon);
}

SessionBus::~SessionBus() {
  if (!daemon_) return;
  // Activated services left the daemon's children (they were started
  // through a double fork) but not its process group.
  const int group = daemon_->pid();
  ::kill(-group, SIGTERM);
  if (!daemon_->wait_for(5s)) daemon_->kill();
  daemon_->wait();
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (group_alive(group) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  if (group_alive(group)) ::kill(-group, SIGKILL);
}

}  // namespace plappino::test
