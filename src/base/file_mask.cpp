/*
 * Narrows the process umask and remembers the one it replaced the first time.
 */
#include "base/file_mask.h"

#include <sys/stat.h>

#include <atomic>

namespace plappino {
namespace {

// Outside the range of a real mask, which is 0 to 0777.
constexpr int kNotNarrowed = -1;

std::atomic<int>& started_mask() {
  static std::atomic<int>& mask = *new std::atomic<int>(kNotNarrowed);
  return mask;
}

}  // namespace

void narrow_file_mask(unsigned mask) {
  const int before = static_cast<int>(::umask(static_cast<mode_t>(mask & 0777)));
  // Later calls find the narrowed mask, not the person's.
  int unset = kNotNarrowed;
  // Succeeds only while the value is still kNotNarrowed, so the first recorded mask stays.
  started_mask().compare_exchange_strong(unset, before);
}

std::optional<unsigned> started_file_mask() {
  const int mask = started_mask().load();
  if (mask == kNotNarrowed) return std::nullopt;
  return static_cast<unsigned>(mask);
}

}  // namespace plappino
