/*
 * Keeps the claimed ids in one set; every call holds the mutex throughout, so of two tasks
 * claiming the same id one gets true.
 */
#include "store/recording_claims.h"

namespace plappino::store {

bool RecordingClaims::claim(std::string_view id) {
  std::lock_guard lock(mutex_);
  return ids_.emplace(id).second;
}

void RecordingClaims::release(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (auto it = ids_.find(id); it != ids_.end()) ids_.erase(it);
}

bool RecordingClaims::is_claimed(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return ids_.contains(id);
}

}  // namespace plappino::store
