/*
 * Picks the managed window to raise over and limits how often the same one is answered,
 * remembering the last raise between calls.
 */
#include "desktop/stack_raise_rule.h"

#include <algorithm>

namespace plappino::desktop {

std::optional<std::uint64_t> managed_window_above(std::span<const WindowAbove> above) {
  const auto top = std::find_if(above.rbegin(), above.rend(),
                                [](const WindowAbove& w) { return w.viewable && !w.override_redirect; });
  if (top == above.rend()) return std::nullopt;
  return top->id;
}

bool RaiseGuard::may_raise(std::uint64_t above, Clock::time_point now) {
  if (answers_ >= kMaxAnswers) return false;
  const bool answered = last_raise_ && now - *last_raise_ < kAnswerTime && above == raised_over_;
  // A window returning every 60 ms is raised over at counts 0, 1 and 2; at 3 the guard refuses
  // until reset.
  answers_ = answered ? answers_ + 1 : 0;
  if (answers_ >= kMaxAnswers) return false;
  last_raise_ = now;
  raised_over_ = above;
  return true;
}

void RaiseGuard::reset() {
  last_raise_.reset();
  answers_ = 0;
}

}  // namespace plappino::desktop
