/*
 * Keeps a window or tray icon as plain values behind a mutex, with nothing drawn. Calls of the
 * Window interface pass the gate, take the lock and fail once the window is destroyed; change()
 * and read() do this for most of them. The calls made for the shell or a test, such as state() and
 * lose_focus(), skip both the gate and that check, so a window can still be inspected after its
 * end. Taking the focus is reported through on_focus_, after the lock is released.
 */
#include "shell/headless_window.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plappino::shell {
namespace {

constexpr const char* kWindowGone = "Das Fenster gibt es nicht mehr.";

std::uint32_t to_pixels(double points, double scale) {
  const double pixels = std::round(points * scale);
  // Written as a negation so that NaN ends here too, along with zero and negative values. This and
  // the cap below keep the cast within the range of 32 bits, outside of which it would be
  // undefined.
  if (!(pixels > 0)) return 0;
  if (pixels > 1e9) return 1'000'000'000u;
  return static_cast<std::uint32_t>(pixels);
}

}  // namespace

HeadlessWindow::HeadlessWindow(const WindowConfig& config, double scale_factor,
                               std::function<void(HeadlessWindow*)> on_focus)
    : label_(config.label), page_(config.page), on_focus_(std::move(on_focus)) {
  // The config stays as it was at creation; what can change later is copied into fields of its
  // own. Focusability and the minimum size are still read from the config.
  state_.config = config;
  state_.visible = config.visible;
  state_.always_on_top = config.always_on_top;
  state_.size = config.size;
  state_.scale_factor = scale_factor;
}

Result<void> HeadlessWindow::change(const std::function<void(HeadlessWindowState&)>& edit) {
  // Passed before locking: the gate may wait for another thread, and that thread may need this
  // window's mutex to get on.
  pass_gate();
  std::scoped_lock lock(mutex_);
  if (state_.destroyed) return fail(kWindowGone);
  // Runs under the lock, so an edit must not call the window's own methods; the mutex is not
  // recursive.
  edit(state_);
  return {};
}

// The pointer to member picks the field, and the copy is made while the lock is held.
template <class T>
Result<T> HeadlessWindow::read(T HeadlessWindowState::*field) const {
  pass_gate();
  std::scoped_lock lock(mutex_);
  if (state_.destroyed) return fail(kWindowGone);
  return state_.*field;
}

Result<void> HeadlessWindow::show() {
  return change([](HeadlessWindowState& s) { s.visible = true; });
}

Result<void> HeadlessWindow::hide() {
  return change([](HeadlessWindowState& s) {
    s.visible = false;
    // A hidden window cannot keep the focus, and show() does not give it back.
    s.focused = false;
  });
}

Result<void> HeadlessWindow::set_focus() {
  pass_gate();
  {
    std::scoped_lock lock(mutex_);
    if (state_.destroyed) return fail(kWindowGone);
    if (!state_.config.focusable || state_.non_activating_panel) return fail("Dieses Fenster nimmt keinen Fokus an.");
    state_.focused = true;
  }
  // Called without the lock, so that a callback which turns to this window again does not block on
  // a mutex its own thread holds.
  if (on_focus_) on_focus_(this);
  return {};
}

Result<void> HeadlessWindow::unminimize() {
  return change([](HeadlessWindowState& s) { s.minimized = false; });
}

Result<bool> HeadlessWindow::is_visible() const { return read(&HeadlessWindowState::visible); }
Result<bool> HeadlessWindow::is_focused() const { return read(&HeadlessWindowState::focused); }
Result<bool> HeadlessWindow::is_minimized() const { return read(&HeadlessWindowState::minimized); }

Result<PhysicalSize> HeadlessWindow::outer_size() const {
  pass_gate();
  // One lock for both size and scale, so the result never mixes values from before and after a
  // change.
  std::scoped_lock lock(mutex_);
  if (state_.destroyed) return fail(kWindowGone);
  return PhysicalSize{to_pixels(state_.size.width, state_.scale_factor),
                      to_pixels(state_.size.height, state_.scale_factor)};
}

// No frame: the content starts where the window is placed.
Result<PhysicalPosition> HeadlessWindow::inner_position() const { return read(&HeadlessWindowState::position); }

Result<void> HeadlessWindow::set_position(PhysicalPosition position) {
  return change([&](HeadlessWindowState& s) { s.position = position; });
}

Result<void> HeadlessWindow::set_size(LogicalSize size) {
  // NaN fails the comparisons, but infinity passes them and needs isfinite. Refused before the
  // gate, leaving the old size in place.
  if (!(size.width >= 0) || !(size.height >= 0) || !std::isfinite(size.width) || !std::isfinite(size.height))
    return fail("Ungültige Fenstergröße.");
  return change([&](HeadlessWindowState& s) {
    // Each side is raised on its own: with a minimum of 300 × 40, a request for 200 × 100 becomes
    // 300 × 100.
    if (s.config.min_size) {
      size.width = std::max(size.width, s.config.min_size->width);
      size.height = std::max(size.height, s.config.min_size->height);
    }
    s.size = size;
  });
}

Result<double> HeadlessWindow::scale_factor() const { return read(&HeadlessWindowState::scale_factor); }

Result<double> HeadlessWindow::page_zoom() const { return read(&HeadlessWindowState::page_zoom); }

Result<void> HeadlessWindow::set_always_on_top(bool on) {
  return change([on](HeadlessWindowState& s) { s.always_on_top = on; });
}

Result<void> HeadlessWindow::set_input_region(std::vector<LogicalRect> region) {
  return change([&](HeadlessWindowState& s) { s.input_region = std::move(region); });
}

Result<void> HeadlessWindow::set_drawn_shape(std::optional<RoundedRect> shape) {
  return change([&](HeadlessWindowState& s) { s.drawn_shape = shape; });
}

Result<void> HeadlessWindow::make_non_activating_panel() {
  return change([](HeadlessWindowState& s) {
    // Nothing here clears this again, so set_focus keeps failing from now on.
    s.non_activating_panel = true;
    s.focused = false;
  });
}

Result<void> HeadlessWindow::order_front_regardless() {
  // Just counts; a hidden window stays hidden and the focus does not move.
  return change([](HeadlessWindowState& s) { ++s.front_orders; });
}

HeadlessWindowState HeadlessWindow::state() const {
  std::scoped_lock lock(mutex_);
  return state_;
}

void HeadlessWindow::simulate_minimize() {
  std::scoped_lock lock(mutex_);
  // `visible` stays as it is: a minimised window still counts as shown.
  state_.minimized = true;
  state_.focused = false;
}

void HeadlessWindow::lose_focus() {
  std::scoped_lock lock(mutex_);
  state_.focused = false;
}

void HeadlessWindow::mark_destroyed() {
  std::scoped_lock lock(mutex_);
  // Final: callers still holding the window get kWindowGone from the interface calls from here on.
  state_.destroyed = true;
  state_.visible = false;
  state_.focused = false;
}

void HeadlessWindow::set_page_zoom(double zoom) {
  std::scoped_lock lock(mutex_);
  state_.page_zoom = zoom;
}

bool looks_like_png(const std::vector<std::uint8_t>& bytes) {
  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The length is checked first, since std::equal would otherwise read past the end of a short
  // vector.
  return bytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

// id_ is declared before config_ and so initialised first, copying the id before the config is
// moved away.
HeadlessTray::HeadlessTray(TrayConfig config) : id_(config.id), config_(std::move(config)) {}

Result<void> HeadlessTray::set_icon(TrayPicture picture) {
  // Checked before anything is touched, so a refused picture leaves the old icon. The constructor
  // makes no such check.
  if (!looks_like_png(picture.png)) return fail("Das Bild lässt sich nicht lesen.");
  std::scoped_lock lock(mutex_);
  config_.icon = std::move(picture);
  return {};
}

Result<void> HeadlessTray::set_tooltip(std::string text) {
  std::scoped_lock lock(mutex_);
  config_.tooltip = std::move(text);
  return {};
}

TrayConfig HeadlessTray::state() const {
  std::scoped_lock lock(mutex_);
  return config_;
}

}  // namespace plappino::shell
