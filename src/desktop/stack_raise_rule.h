#pragma once
// When a window that keeps itself on top of the X stacking order raises
// itself again: only over the windows that would take its clicks, and never
// in an endless exchange with another program that raises itself too.
#include <chrono>
#include <optional>
#include <span>

namespace plappino::desktop {

// A window stacked above the program's own, as the X server has it.
struct WindowAbove {
  bool viewable = false;
  // Placed by its program alone: another's menu, tooltip or panel of the
  // same kind as the program's own.
  bool override_redirect = false;
};

// True when a shown window that the window manager handles lies above: one
// the person brought forward, or the window manager raised. Others' menus
// and tooltips stay above, and so does a window that keeps itself on top
// as the program's own does: two such never take turns.
bool managed_window_above(std::span<const WindowAbove> above);

// Stops raising the window for the rest of its showing once a managed
// window came back above it right after each of a few raises: a program
// that raises itself whenever it is covered is not fought for ever.
class RaiseGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // Within this after a raise, a managed window above answered the raise.
  static constexpr std::chrono::milliseconds kAnswerTime{1000};
  static constexpr int kMaxAnswers = 3;

  // A managed window came above at `now`: true when the window is to be
  // raised, which it then is.
  bool may_raise(Clock::time_point now);
  // The window shows again.
  void reset();

 private:
  std::optional<Clock::time_point> last_raise_;
  int answers_ = 0;
};

}  // namespace plappino::desktop
