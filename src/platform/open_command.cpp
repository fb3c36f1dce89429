#include "platform/open_command.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "base/guarded.h"
#include "base/subprocess.h"

namespace plappino::platform {
namespace {

// How long the opener is given to tell that it could not open the address
// (no browser, no file manager: it ends with a failure at once). One still
// running then has started the program that shows it: on some desktops it
// waits in the foreground for that program to end.
constexpr std::chrono::milliseconds kVerdictWait = std::chrono::seconds(2);
// How long a started opener may take before it is given up on and ended.
constexpr std::chrono::minutes kOpenerLimit{2};

struct OpenSim {
  std::mutex mutex;
  bool recording = false;
  bool fail_next = false;
  std::chrono::milliseconds verdict_wait = kVerdictWait;
  std::vector<std::vector<std::string>> calls;
};

OpenSim& sim() {
  static OpenSim& s = *new OpenSim;
  return s;
}

}  // namespace

Result<void> run_open(const std::vector<std::string>& args) {
  std::chrono::milliseconds verdict_wait{};
  {
    OpenSim& s = sim();
    std::scoped_lock lock(s.mutex);
    verdict_wait = s.verdict_wait;
    if (s.recording) {
      s.calls.push_back(args);
      if (s.fail_next) {
        s.fail_next = false;
        return fail("Konnte nicht geöffnet werden.");
      }
      return {};
    }
  }
  SpawnOptions options;
  options.argv.push_back("xdg-open");
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  auto child = Child::start(options);
  if (!child) return fail("Konnte nicht geöffnet werden.");
  if (const auto ended = child->wait_for(verdict_wait)) {
    if (!ended->success()) return fail("Konnte nicht geöffnet werden.");
    return {};
  }
  auto owned = std::make_shared<Child>(std::move(*child));
  spawn_thread("open", [owned] {
    if (!owned->wait_for(kOpenerLimit)) owned->kill();
  }).detach();
  return {};
}

namespace open_sim {

void record_only(bool on) {
  std::scoped_lock lock(sim().mutex);
  sim().recording = on;
}

void reset() {
  std::scoped_lock lock(sim().mutex);
  sim().fail_next = false;
  sim().verdict_wait = kVerdictWait;
  sim().calls.clear();
}

std::vector<std::vector<std::string>> calls() {
  std::scoped_lock lock(sim().mutex);
  return sim().calls;
}

void fail_next() {
  std::scoped_lock lock(sim().mutex);
  sim().fail_next = true;
}

void verdict_wait(std::chrono::milliseconds wait) {
  std::scoped_lock lock(sim().mutex);
  sim().verdict_wait = wait;
}

}  // namespace open_sim

}  // namespace plappino::platform
