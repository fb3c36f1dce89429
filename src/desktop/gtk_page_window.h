#pragma once
// A window of the desktop: a GTK window holding a web view that shows one
// page of the application's own assets.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/main_thread.h"
#include "shell/shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GdkScreen GdkScreen;

namespace plappino::desktop {

class X11StackTop;

struct PageWindowHooks {
  // A page's message (the JSON text it posted); `reply` takes the answer
  // text exactly once, from the main thread.
  std::function<void(const std::string& label, const std::string& message, std::function<void(std::string)> reply)>
      on_message;
  // The person asked to close the window; true keeps it open.
  std::function<bool(const std::string& label)> on_close_requested;
  std::function<void(const std::string& label, shell::WindowEventKind kind)> on_event;
  // Ctrl+Q that the page left alone (a shortcut being chosen takes it).
  std::function<void()> on_quit_key;
};

class GtkPageWindow final : public shell::Window, public std::enable_shared_from_this<GtkPageWindow> {
 public:
  // On the main thread. With a `related` view (another window's, alive
  // now) the page shares that view's web process; without one it starts
  // the context's first. An `unmanaged` window is left to no window
  // manager: it places itself and keeps itself on top.
  GtkPageWindow(MainThread& main, const shell::WindowConfig& config, WebKitWebContext* context,
                WebKitWebView* related, std::string page_address, PageWindowHooks hooks, bool unmanaged);
  ~GtkPageWindow() override;

  const std::string& label() const override { return label_; }
  const std::string& page() const override { return page_; }

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> unminimize() override;
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_minimized() const override;

  Result<shell::PhysicalSize> outer_size() const override;
  Result<shell::PhysicalPosition> inner_position() const override;
  Result<void> set_position(shell::PhysicalPosition position) override;
  Result<void> set_size(shell::LogicalSize size) override;
  Result<double> scale_factor() const override;
  Result<double> page_zoom() const override;

  Result<void> set_always_on_top(bool on) override;
  Result<void> set_input_region(std::vector<shell::LogicalRect> region) override;
  Result<void> set_drawn_shape(std::optional<shell::RoundedRect> shape) override;
  Result<void> make_non_activating_panel() override;
  Result<void> order_front_regardless() override;

  // Main thread: hands an event to the page, or holds it until the page
  // has loaded and subscribed.
  void deliver(const std::string& event, const std::string& payload_json);
  // Main thread: the window is gone (closed by the person or the program).
  void destroy();
  // Main thread: the window's web view; null once the window is gone.
  WebKitWebView* view() const { return view_; }

 private:
  Result<void> on_main(std::function<void()> work) const;
  Result<void> change_on_main(std::function<void()> change);
  void page_loaded();
  void apply_input_shape();
  void apply_drawn_shape();
  void hold_size(int width, int height);
  void keep_held_size(int configured_width, int configured_height);

  MainThread& main_;
  const std::string label_;
  const std::string page_;
  PageWindowHooks hooks_;
  // A window the person may not resize keeps the size the program gives it.
  const bool fixed_size_;
  std::pair<int, int> held_size_;
  // The held size asked for once more in this showing, if any.
  std::optional<std::pair<int, int>> held_size_asked_again_;
  // Asked for again at every showing: the window manager forgets both when
  // the window is hidden.
  const bool on_all_workspaces_;
  bool keep_above_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // An unmanaged window's, while the window lives.
  std::unique_ptr<X11StackTop> stack_top_;
  bool loaded_ = false;
  // Given to the toolkit, which keeps them for the window's native one
  // whenever it is made; none: the toolkit's own (all of the window).
  std::optional<std::vector<shell::LogicalRect>> input_region_;
  std::optional<shell::RoundedRect> drawn_shape_;
  // The window follows its screen's compositing manager coming and going.
  GdkScreen* screen_ = nullptr;
  unsigned long composited_handler_ = 0;
  bool minimized_ = false;
  std::deque<std::pair<std::string, std::string>> held_;
  // The last bar state, given again to a page that reloads.
  std::string last_overlay_;

  friend struct PageWindowSignals;
};

}  // namespace plappino::desktop
