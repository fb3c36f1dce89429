#pragma once
// When a window that keeps itself on top of the X stacking order raises
// itself again: only over the windows that would take its clicks, and never
// in an endless exchange with another program that raises itself too.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace plappino::desktop {

// A window stacked above the program's own, as the X server has it.
struct WindowAbove {
  std::uint64_t id = 0;
  bool viewable = false;
  // Placed by its program alone: another's menu, tooltip or panel of the
  // same kind as the program's own.
  bool override_redirect = false;
};

// The topmost shown window that the window manager handles above (`above`
// is topmost last): one the person brought forward, or the window manager
// raised. Others' menus and tooltips stay above, and so does a window that
// keeps itself on top as the program's own does: two such never take turns.
std::optional<std::uint64_t> managed_window_above(std::span<const WindowAbove> above);

// Stops raising the window for the rest of its showing once the same
// managed window came back above it right after each of a few raises: a
// program that raises itself whenever it is covered is not fought for
// ever. Windows the window manager raises one after the other as the focus
// follows the pointer are each answered.
class RaiseGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // Within this after a raise, the window above answered the raise.
  static constexpr std::chrono::milliseconds kAnswerTime{1000};
  static constexpr int kMaxAnswers = 3;

  // Managed window `above` came above at `now`: true when the window is to
  // be raised, which it then is.
  bool may_raise(std::uint64_t above, Clock::time_point now);
  // The window shows again.
  void reset();

 private:
  std::optional<Clock::time_point> last_raise_;
  std::uint64_t raised_over_ = 0;
  int answers_ = 0;
};

}  // namespace plappino::desktop
