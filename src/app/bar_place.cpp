/*
 * Places and sizes the bar's window. A new state goes through `place_bar`, which picks the monitor
 * and remembers it together with whether the state is an offer. When the page later reports its
 * pill, `fit_bar_to_pill` resizes the window and places it by that memory, so the bar stays on its
 * monitor even if the pointer has left it. Both work inside `change_bar_in_order`, one change
 * after the other.
 */
#include "app/bar_place.h"

#include <cmath>
#include <limits>
#include <optional>

#include "app/bar.h"
#include "app/locked.h"
#include "base/numbers.h"

namespace plappino::app {
namespace {

// Where the bar belongs since its last state. Used on the main thread
// only, one change after the other.
struct BarPlace {
  // None before the first placing or when no monitor was found; the window then isn't moved.
  std::optional<shell::Monitor> monitor;
  bool offer = false;
};

Locked<BarPlace>& bar_place() {
  // Never freed, so it stays valid for threads still running while the program's statics are
  // destroyed.
  static auto& place = *new Locked<BarPlace>();
  return place;
}

// Positions are reckoned in 64 bits and end at the 32-bit limits instead of wrapping round.
std::int32_t clamp_to_i32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::optional<shell::Monitor> monitor_under_pointer(const shell::Shell& shell) {
  if (auto cursor = shell.cursor_position())
    if (auto monitor = shell.monitor_from_point(cursor->x, cursor->y)) return monitor;
  // Reached when the pointer's position is unknown or lies on no monitor; may itself be none.
  return shell.primary_monitor();
}

void move_to_place(shell::Window& window, const BarPlace& place, shell::PhysicalSize size) {
  if (place.monitor) (void)window.set_position(bar_position(*place.monitor, size, place.offer));
}

}  // namespace

shell::PhysicalPosition bar_position(const shell::Monitor& monitor, shell::PhysicalSize window, bool offer) {
  const std::int64_t area_x = monitor.work_area_position.x;
  const std::int64_t area_y = monitor.work_area_position.y;
  const std::int64_t area_w = monitor.work_area_size.width;
  const std::int64_t area_h = monitor.work_area_size.height;
  const std::int64_t win_w = window.width;
  const std::int64_t win_h = window.height;
  const double scale = monitor.scale_factor;
  if (offer) {
    const auto right = saturating_cast<std::int64_t>(16.0 * scale);
    const auto middle = saturating_cast<std::int64_t>(52.0 * scale);
    // Work area 3840 wide at x 2880, y 0, scale 2, window 1520 by 160: x is 2880 + 3840 - 32 -
    // 1520 = 5168, y is 104 - 80 = 24.
    return {clamp_to_i32(area_x + area_w - right - win_w), clamp_to_i32(area_y + middle - win_h / 2)};
  }
  const auto middle = saturating_cast<std::int64_t>(72.0 * scale);
  // A window wider than the area gives a negative half and sticks out on both sides.
  return {clamp_to_i32(area_x + (area_w - win_w) / 2), clamp_to_i32(area_y + area_h - middle - win_h / 2)};
}

shell::LogicalSize bar_window_size(const shell::LogicalRect& pill, double zoom) {
  // Rounded up so the rim isn't cut: a pill of 400 by 46 at zoom 1.25 gives 510 by 67.5, hence 510
  // by 68.
  return {std::ceil((pill.width + 2 * kBarRim) * zoom), std::ceil((pill.height + 2 * kBarRim) * zoom)};
}

void place_bar(const AppHandle& app, shell::Window& window, bool offer) {
  change_bar_in_order(app, [&] {
    auto place = bar_place().lock();
    place->monitor = monitor_under_pointer(*app.shell);
    place->offer = offer;
    if (const auto size = window.outer_size()) move_to_place(window, *place, *size);
  });
}

void fit_bar_to_pill(const AppHandle& app, shell::Window& window, const shell::LogicalRect& pill, double zoom) {
  // Written as "not greater than 0" so that NaN is turned away too. A page without a laid out pill
  // reports 0.
  if (!(pill.width > 0) || !(pill.height > 0) || !std::isfinite(pill.width) || !std::isfinite(pill.height)) return;
  change_bar_in_order(app, [&] {
    const auto size = bar_window_size(pill, zoom);
    // A window that kept its old size would be off its place if moved for the new one.
    if (!window.set_size(size)) return;
    // Not the window's size read back: the window system may not have
    // taken the new one yet.
    const double scale = window.scale_factor().value_or(1.0);
    // Points become physical pixels here: 510 by 68 at scale 2 is placed as 1020 by 136.
    move_to_place(window, *bar_place().lock(),
                  {saturating_round<std::uint32_t>(size.width * scale), saturating_round<std::uint32_t>(size.height * scale)});
  });
}

}  // namespace plappino::app
