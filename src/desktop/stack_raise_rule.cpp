#include "desktop/stack_raise_rule.h"

#include <algorithm>

namespace plappino::desktop {

bool managed_window_above(std::span<const WindowAbove> above) {
  return std::any_of(above.begin(), above.end(),
                     [](const WindowAbove& w) { return w.viewable && !w.override_redirect; });
}

bool RaiseGuard::may_raise(Clock::time_point now) {
  if (answers_ >= kMaxAnswers) return false;
  answers_ = last_raise_ && now - *last_raise_ < kAnswerTime ? answers_ + 1 : 0;
  if (answers_ >= kMaxAnswers) return false;
  last_raise_ = now;
  return true;
}

void RaiseGuard::reset() {
  last_raise_.reset();
  answers_ = 0;
}

}  // namespace plappino::desktop
