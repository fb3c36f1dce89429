#pragma once
// The set of recordings being processed: an id in the set means one task is
// working on that recording's files, and every other task leaves them alone.
// Kept in the application's Core behind its own mutex, never held together
// with the CoreState lock.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace plappino::store {

class RecordingClaims {
 public:
  // True when the id was free and is now held by the caller.
  bool claim(std::string_view id);
  // Frees the id; an id that is not held is ignored.
  void release(std::string_view id);
  bool is_claimed(std::string_view id) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> ids_;
};

inline bool claim_recording(RecordingClaims& claims, std::string_view id) { return claims.claim(id); }
inline void release_recording(RecordingClaims& claims, std::string_view id) { claims.release(id); }

}  // namespace plappino::store
