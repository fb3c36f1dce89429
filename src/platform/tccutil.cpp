/*
 * Records the arguments of each run in a process-wide list instead of starting a tool, and reports
 * success; the mutex lets runs, resets and reads come from different threads, and readers get a
 * copy.
 */
#include "platform/tccutil.h"

#include <mutex>

namespace plappino::platform {
namespace {

struct Calls {
  std::mutex mutex;
  std::vector<std::vector<std::string>> list;
};

Calls& calls_made() {
  static Calls& c = *new Calls;
  return c;
}

}  // namespace

Result<void> run_tccutil(const std::vector<std::string>& args) {
  auto& c = calls_made();
  std::scoped_lock lock(c.mutex);
  c.list.push_back(args);
  return {};
}

namespace tccutil_sim {

void reset() {
  auto& c = calls_made();
  std::scoped_lock lock(c.mutex);
  c.list.clear();
}

std::vector<std::vector<std::string>> calls() {
  auto& c = calls_made();
  std::scoped_lock lock(c.mutex);
  return c.list;
}

}  // namespace tccutil_sim

}  // namespace plappino::platform
