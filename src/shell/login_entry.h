#pragma once
// Launch at login as a system service keeps it: an entry whose presence
// means "on".
#include "base/result.h"

namespace plappino::shell {

class LoginEntry {
 public:
  virtual ~LoginEntry() = default;

  virtual Result<bool> is_enabled() const = 0;
  virtual Result<void> enable() const = 0;
  // Removes the entry; a missing entry is fine.
  virtual Result<void> disable() const = 0;
};

}  // namespace plappino::shell
