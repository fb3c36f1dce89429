/*
 * Answers whether the computer's sound may be recorded, and handles the request for it. With the
 * pulse backend both calls say yes at once; otherwise they use one record behind a mutex, which
 * the functions in screen_capture_sim set and read.
 */
#include "platform/screen_capture.h"

#include <mutex>

#include "platform/sound_backend.h"

namespace plappino::platform {
namespace {

struct Permission {
  std::mutex mutex;
  bool allowed = true;
  bool request_grants = false;
  int requests = 0;
};

Permission& permission() {
  static Permission& p = *new Permission;
  return p;
}

}  // namespace

// The sound server lets any program record the computer's sound: there is
// no permission to ask for.
bool screen_capture_preflight() {
  if (sound_backend() == SoundBackend::pulse) return true;
  auto& p = permission();
  std::scoped_lock lock(p.mutex);
  return p.allowed;
}

bool screen_capture_request() {
  if (sound_backend() == SoundBackend::pulse) return true;
  auto& p = permission();
  std::scoped_lock lock(p.mutex);
  ++p.requests;
  // A request can only turn the permission on: if grants are off, the earlier answer stands, and a
  // permission already given stays. The request is counted either way.
  if (p.request_grants) p.allowed = true;
  return p.allowed;
}

namespace screen_capture_sim {

void reset() {
  auto& p = permission();
  std::scoped_lock lock(p.mutex);
  p.allowed = true;
  p.request_grants = false;
  p.requests = 0;
}

void set_allowed(bool allowed) {
  auto& p = permission();
  std::scoped_lock lock(p.mutex);
  p.allowed = allowed;
}

void request_grants(bool grants) {
  auto& p = permission();
  std::scoped_lock lock(p.mutex);
  p.request_grants = grants;
}

int requests() {
  auto& p = permission();
  std::scoped_lock lock(p.mutex);
  return p.requests;
}

}  // namespace screen_capture_sim

}  // namespace plappino::platform
