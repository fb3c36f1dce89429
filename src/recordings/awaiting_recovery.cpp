/*
 * Keeps one process-wide set of folder names behind a mutex: await_recovery adds names,
 * recovery_done takes one out, awaits_recovery looks one up.
 */
#include "recordings/awaiting_recovery.h"

#include <mutex>

namespace plappino::recordings {

namespace {

struct Awaiting {
  std::mutex mutex;
  std::set<std::string> names;
};

Awaiting& awaiting() {
  // Never deleted, so a thread still running at exit finds the mutex alive.
  static Awaiting& a = *new Awaiting;
  return a;
}

}  // namespace

void await_recovery(const std::set<std::string>& names) {
  Awaiting& a = awaiting();
  std::scoped_lock lock(a.mutex);
  a.names.insert(names.begin(), names.end());
}

void recovery_done(const std::string& name) {
  Awaiting& a = awaiting();
  std::scoped_lock lock(a.mutex);
  a.names.erase(name);
}

bool awaits_recovery(const std::string& name) {
  Awaiting& a = awaiting();
  std::scoped_lock lock(a.mutex);
  return a.names.contains(name);
}

}  // namespace plappino::recordings
