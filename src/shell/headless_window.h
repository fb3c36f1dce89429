#pragma once
// Windows and tray icon of the headless shell: plain state that tests can
// read and change (a person minimising a window, say).
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace plappino::shell {

struct HeadlessWindowState {
  WindowConfig config;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool always_on_top = false;
  // None until a region is given: the whole window takes clicks.
  std::optional<std::vector<LogicalRect>> input_region;
  std::optional<RoundedRect> drawn_shape;
  bool non_activating_panel = false;
  bool destroyed = false;
  PhysicalPosition position;
  LogicalSize size;
  double scale_factor = 1.0;
  double page_zoom = 1.0;
  // Raised by every `order_front_regardless`.
  std::uint64_t front_orders = 0;
};

class HeadlessWindow final : public Window {
 public:
  // `on_focus` is told when this window takes the focus, so the shell can
  // take it from the others.
  HeadlessWindow(const WindowConfig& config, double scale_factor, std::function<void(HeadlessWindow*)> on_focus);

  const std::string& label() const override { return label_; }
  const std::string& page() const override { return page_; }

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> unminimize() override;
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_minimized() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<void> set_position(PhysicalPosition position) override;
  Result<void> set_size(LogicalSize size) override;
  Result<double> scale_factor() const override;
  Result<double> page_zoom() const override;
  Result<void> set_always_on_top(bool on) override;
  Result<void> set_input_region(std::vector<LogicalRect> region) override;
  Result<void> set_drawn_shape(std::optional<RoundedRect> shape) override;
  Result<void> make_non_activating_panel() override;
  Result<void> order_front_regardless() override;

  // Runs before every call of the interface above (for a shell whose
  // window calls wait for its main thread).
  void set_call_gate(std::function<void()> gate) { call_gate_ = std::move(gate); }

  HeadlessWindowState state() const;
  // What the person does to the window.
  void simulate_minimize();
  void lose_focus();
  void mark_destroyed();
  // What the desktop's font DPI makes the page engine zoom the page by.
  void set_page_zoom(double zoom);

 private:
  void pass_gate() const {
    if (call_gate_) call_gate_();
  }
  Result<void> change(const std::function<void(HeadlessWindowState&)>& edit);
  template <class T>
  Result<T> read(T HeadlessWindowState::*field) const;

  const std::string label_;
  const std::string page_;
  std::function<void(HeadlessWindow*)> on_focus_;
  std::function<void()> call_gate_;
  mutable std::mutex mutex_;
  HeadlessWindowState state_;
};

class HeadlessTray final : public Tray {
 public:
  explicit HeadlessTray(TrayConfig config);

  const std::string& id() const override { return id_; }
  Result<void> set_icon(TrayPicture picture) override;
  Result<void> set_tooltip(std::string text) override;

  TrayConfig state() const;

 private:
  const std::string id_;
  mutable std::mutex mutex_;
  TrayConfig config_;
};

// Whether `bytes` start with the PNG signature.
bool looks_like_png(const std::vector<std::uint8_t>& bytes);

}  // namespace plappino::shell
