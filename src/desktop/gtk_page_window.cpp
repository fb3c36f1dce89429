#include "desktop/gtk_page_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>

#include "desktop/page_script.h"
#include "desktop/window_shape.h"
#include "desktop/x11_focus_hints.h"
#include "desktop/x11_stack_top.h"

namespace plappino::desktop {

namespace {

constexpr std::string_view kOwnPages = "plappino://app/";

bool is_own_page(const char* uri) { return uri && std::string_view(uri).starts_with(kOwnPages); }

// A page's reply, answered once on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

}  // namespace

// The GTK and WebKit signal handlers; friends of the window.
struct PageWindowSignals {
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkPageWindow*>(data);
    return self->hooks_.on_close_requested && self->hooks_.on_close_requested(self->label_) ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkPageWindow*>(data);
    if (self->composited_handler_) g_signal_handler_disconnect(self->screen_, self->composited_handler_);
    self->composited_handler_ = 0;
    self->stack_top_.reset();
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (self->hooks_.on_event) self->hooks_.on_event(self->label_, shell::WindowEventKind::destroyed);
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkPageWindow*>(data);
    if (self->hooks_.on_event) self->hooks_.on_event(self->label_, shell::WindowEventKind::focused);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkPageWindow*>(data);
    if (self->hooks_.on_event) self->hooks_.on_event(self->label_, shell::WindowEventKind::unfocused);
    return FALSE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<GtkPageWindow*>(data)->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  static void on_composited_changed(GdkScreen*, gpointer data) { static_cast<GtkPageWindow*>(data)->apply_drawn_shape(); }

  // Told to the window manager again at each mapping, now that it manages
  // the window: shown again right after it was hidden, the window may be
  // taken up before the window manager has let go of the hidden one, which
  // clears the state the window asked for (it then lies among the others
  // and goes under the next window clicked).
  static gboolean on_map(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<GtkPageWindow*>(data);
    GdkWindow* window = event->any.window;
    if (self->keep_above_) gdk_window_set_keep_above(window, TRUE);
    if (self->on_all_workspaces_) gdk_window_stick(window);
    self->held_size_asked_again_.reset();  // a new showing may ask for its size again
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    static_cast<GtkPageWindow*>(data)->keep_held_size(event->width, event->height);
    return FALSE;
  }

  // Runs after the web view: a key reaches it only when the page did not
  // take it, and WebKit hands such a key back to the window.
  static gboolean on_key_left_by_page(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkPageWindow*>(data);
    if (!is_quit_key(event) || !self->hooks_.on_quit_key) return FALSE;
    self->hooks_.on_quit_key();
    return TRUE;
  }

  // Ctrl+Q, by the key's letter on the layout in use, or where that gives
  // no Latin letter (a Cyrillic layout), by the key of the first layout.
  static bool is_quit_key(const GdkEventKey* event) {
    constexpr auto kModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;
    if ((event->state & kModifiers) != GDK_CONTROL_MASK) return false;
    if (gdk_keyval_to_lower(event->keyval) == GDK_KEY_q) return true;
    if (gdk_keyval_to_unicode(event->keyval) < 0x80) return false;
    guint first_layout = 0;
    gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                        event->hardware_keycode, GdkModifierType(0), 0, &first_layout, nullptr,
                                        nullptr, nullptr);
    return first_layout == GDK_KEY_q;
  }

  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkPageWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->loaded_ = false;
    if (event == WEBKIT_LOAD_FINISHED) self->page_loaded();
  }

  // Only the application's own pages load; anything else a page tries to
  // open (a link, a form, a new window) is refused.
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<GtkPageWindow*>(data);
    // A message from anything but the application's own page is not answered
    // with anything it could use.
    if (!self->view_ || !is_own_page(webkit_web_view_get_uri(self->view_)) || !jsc_value_is_string(value) ||
        !self->hooks_.on_message) {
      webkit_script_message_reply_return_error_message(reply, "Keine Verbindung zu Plappino.");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string message(text ? text : "");
    g_free(text);
    auto pending = std::make_shared<PendingReply>(
        PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
    self->hooks_.on_message(self->label_, message, [pending](std::string answer) {
      JSCValue* out = jsc_value_new_string(pending->context, answer.c_str());
      webkit_script_message_reply_return_value(pending->reply, out);
      g_object_unref(out);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->context);
    });
    return TRUE;
  }
};

GtkPageWindow::GtkPageWindow(MainThread& main, const shell::WindowConfig& config, WebKitWebContext* context,
                             WebKitWebView* related, std::string page_address, PageWindowHooks hooks,
                             bool unmanaged)
    : main_(main),
      label_(config.label),
      page_(config.page),
      hooks_(std::move(hooks)),
      fixed_size_(!config.resizable),
      on_all_workspaces_(config.visible_on_all_workspaces),
      keep_above_(config.always_on_top) {
  // Unmanaged from its making: an X11 window manager reads that flag only
  // when the window is made, and manages a window made without it.
  window_ = gtk_window_new(unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  if (unmanaged) stack_top_ = std::make_unique<X11StackTop>(window_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(std::lround(config.size.width)),
                              static_cast<int>(std::lround(config.size.height)));
  if (config.min_size) {
    gtk_widget_set_size_request(window_, static_cast<int>(std::lround(config.min_size->width)),
                                static_cast<int>(std::lround(config.min_size->height)));
  }
  if (fixed_size_) {
    hold_size(static_cast<int>(std::lround(config.size.width)), static_cast<int>(std::lround(config.size.height)));
  }
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, keep_above_);
  if (on_all_workspaces_) gtk_window_stick(window);
  gtk_window_set_focus_on_map(window, config.focused);
  gtk_window_set_accept_focus(window, config.focusable);
  if (!config.focusable) {
    offer_no_focus_taking(window_);
    // Also what keeps an unmanaged window from the keyboard under wlroots.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
  }
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = desktop_page_script();
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  const std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(PageWindowSignals::on_message), this);

  // The pages are the program's own and few: one web process serves them
  // all, where each view would otherwise start one of its own. A related
  // view brings its context along.
  view_ = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                 "user-content-manager", content, nullptr)
                                  : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                 "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  g_signal_connect(view_, "load-changed", G_CALLBACK(PageWindowSignals::on_load), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(PageWindowSignals::on_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(PageWindowSignals::on_context_menu), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(PageWindowSignals::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(PageWindowSignals::on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(PageWindowSignals::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(PageWindowSignals::on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(PageWindowSignals::on_state), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(PageWindowSignals::on_map), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(PageWindowSignals::on_configure), this);
  if (config.transparent) {
    screen_ = gtk_widget_get_screen(window_);
    composited_handler_ =
        g_signal_connect(screen_, "composited-changed", G_CALLBACK(PageWindowSignals::on_composited_changed), this);
  }
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(PageWindowSignals::on_key_left_by_page), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, page_address.c_str());
  gtk_widget_show(GTK_WIDGET(view_));
  if (config.visible) gtk_widget_show(window_);
}

GtkPageWindow::~GtkPageWindow() = default;

Result<void> GtkPageWindow::on_main(std::function<void()> work) const {
  return main_.compute<void>([&]() -> Result<void> {
    if (!window_) return fail("Das Fenster „" + label_ + "“ gibt es nicht mehr.");
    work();
    return {};
  });
}

// A change of the window is never dropped: a main thread busy for longer
// than a call waits still makes it, late and in order with the others (a
// bar whose input region stayed the one before would take no click on the
// buttons it draws).
Result<void> GtkPageWindow::change_on_main(std::function<void()> change) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  main_.run_wait_or_late(
      [self = shared_from_this(), gone, change = std::move(change)] {
        if (!self->window_) {
          gone->store(true);
          return;
        }
        change();
      },
      MainThread::kLimit);
  if (gone->load()) return fail("Das Fenster „" + label_ + "“ gibt es nicht mehr.");
  return {};
}

Result<void> GtkPageWindow::show() {
  return change_on_main([this] {
    GtkWindow* window = GTK_WINDOW(window_);
    if (gtk_widget_get_visible(window_)) return;
    if (on_all_workspaces_) gtk_window_stick(window);
    gtk_window_set_keep_above(window, keep_above_);
    // A window that takes the focus as it shows is shown for the person,
    // and takes the focus only with the time of the request.
    if (gtk_window_get_focus_on_map(window) && gtk_window_get_accept_focus(window)) {
      gtk_window_present_with_time(window, request_time(window_));
      return;
    }
    gtk_widget_show(window_);
  });
}

Result<void> GtkPageWindow::hide() {
  return change_on_main([this] { gtk_widget_hide(window_); });
}

Result<void> GtkPageWindow::set_focus() {
  return on_main([this] { gtk_window_present_with_time(GTK_WINDOW(window_), request_time(window_)); });
}

Result<void> GtkPageWindow::unminimize() {
  return on_main([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
}

Result<bool> GtkPageWindow::is_visible() const {
  bool visible = false;
  if (auto done = on_main([&] { visible = gtk_widget_get_visible(window_); }); !done) return fail(done.error());
  return visible;
}

Result<bool> GtkPageWindow::is_focused() const {
  bool focused = false;
  if (auto done = on_main([&] { focused = gtk_window_is_active(GTK_WINDOW(window_)); }); !done)
    return fail(done.error());
  return focused;
}

Result<bool> GtkPageWindow::is_minimized() const {
  bool minimized = false;
  if (auto done = on_main([&] { minimized = minimized_; }); !done) return fail(done.error());
  return minimized;
}

Result<double> GtkPageWindow::scale_factor() const {
  double scale = 1;
  if (auto done = on_main([&] { scale = gtk_widget_get_scale_factor(window_); }); !done) return fail(done.error());
  return scale;
}

// WebKit zooms its pages by the screen's resolution (the font DPI, Xft.dpi
// times GDK_DPI_SCALE) over the 96 a CSS inch holds, and by the view's own
// zoom level; the scale factor comes on top of both.
Result<double> GtkPageWindow::page_zoom() const {
  double zoom = 1;
  auto done = on_main([&] {
    const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(window_));
    if (resolution > 0) zoom = resolution / 96;
    if (view_) zoom *= webkit_web_view_get_zoom_level(view_);
  });
  if (!done) return fail(done.error());
  return zoom;
}

Result<shell::PhysicalSize> GtkPageWindow::outer_size() const {
  shell::PhysicalSize size;
  auto done = on_main([&] {
    const int scale = gtk_widget_get_scale_factor(window_);
    int width = 0;
    int height = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    } else {
      gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    }
    size = {static_cast<std::uint32_t>(std::max(0, width * scale)), static_cast<std::uint32_t>(std::max(0, height * scale))};
  });
  if (!done) return fail(done.error());
  return size;
}

Result<shell::PhysicalPosition> GtkPageWindow::inner_position() const {
  shell::PhysicalPosition position;
  auto done = on_main([&] {
    const int scale = gtk_widget_get_scale_factor(window_);
    int x = 0;
    int y = 0;
    // Not the window's position, which is its frame's where the window
    // manager frames it (an XWayland window manager adds room for shadows).
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_get_origin(gdk, &x, &y);
    else gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    position = {x * scale, y * scale};
  });
  if (!done) return fail(done.error());
  return position;
}

Result<void> GtkPageWindow::set_position(shell::PhysicalPosition position) {
  return change_on_main([this, position] {
    const int scale = gtk_widget_get_scale_factor(window_);
    gtk_window_move(GTK_WINDOW(window_), position.x / scale, position.y / scale);
  });
}

Result<void> GtkPageWindow::set_size(shell::LogicalSize size) {
  return change_on_main([this, size] {
    const int width = std::max(1, static_cast<int>(std::lround(size.width)));
    const int height = std::max(1, static_cast<int>(std::lround(size.height)));
    // The bar is given its size after every drawing, mostly the same one.
    if (fixed_size_ && held_size_ == std::pair{width, height}) return;
    if (fixed_size_) hold_size(width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  });
}

// GTK gives a window that is not resizable the natural size of its content,
// and a web view's is not the page's (the bar would grow to 200 pixels and
// cover what lies above it). Equal smallest and largest sizes hold the size
// given, and window managers then offer no resizing either.
void GtkPageWindow::hold_size(int width, int height) {
  held_size_ = {width, height};
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// A window held to a size can be configured at another one as it shows:
// hidden again before its showing was mapped and sized anew meanwhile, it
// is mapped at the size of that earlier showing, and a Wayland compositor
// that leaves the size to the window keeps it there (the meeting bar drawn
// at a notice's size for good, its buttons cut off). Configured at another
// size than it holds while shown, the window asks for its own once more:
// once a showing and size, so that a window manager that keeps to another
// size is not asked without end.
void GtkPageWindow::keep_held_size(int configured_width, int configured_height) {
  if (!fixed_size_ || !gtk_widget_get_visible(window_)) return;
  if (std::pair{configured_width, configured_height} == held_size_ || held_size_asked_again_ == held_size_) return;
  GdkWindow* window = gtk_widget_get_window(window_);
  if (!window) return;
  held_size_asked_again_ = held_size_;
  gdk_window_resize(window, held_size_.first, held_size_.second);
}

Result<void> GtkPageWindow::set_always_on_top(bool on) {
  return change_on_main([this, on] {
    keep_above_ = on;
    gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  });
}

Result<void> GtkPageWindow::set_input_region(std::vector<shell::LogicalRect> region) {
  return change_on_main([this, region = std::move(region)] {
    input_region_ = region;
    apply_input_shape();
  });
}

Result<void> GtkPageWindow::set_drawn_shape(std::optional<shell::RoundedRect> shape) {
  return change_on_main([this, shape] {
    if (drawn_shape_ == shape) return;
    drawn_shape_ = shape;
    apply_drawn_shape();
  });
}

// Through the toolkit rather than on the native window: the toolkit sets
// the window's input shape itself whenever it makes or resizes the native
// window, and would otherwise put its own back (every click taken). The
// window system then routes each click by the shape alone: nothing here
// follows the pointer.
void GtkPageWindow::apply_input_shape() {
  if (!window_ || !input_region_) return;
  cairo_region_t* region = region_of(covering_pixels(*input_region_));
  gtk_widget_input_shape_combine_region(window_, region);
  cairo_region_destroy(region);
  // A Wayland surface takes a new input region with its next frame.
  gtk_widget_queue_draw(window_);
}

// Without a compositing manager a transparent pixel shows black: the window
// is cut to what it draws, so the windows below show around it.
void GtkPageWindow::apply_drawn_shape() {
  if (!window_ || !screen_) return;
  if (gdk_screen_is_composited(screen_) || !drawn_shape_) {
    gtk_widget_shape_combine_region(window_, nullptr);
    return;
  }
  cairo_region_t* region = region_of(rounded_pixels(*drawn_shape_));
  gtk_widget_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

Result<void> GtkPageWindow::make_non_activating_panel() {
  return change_on_main([this] {
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    offer_no_focus_taking(window_);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
  });
}

Result<void> GtkPageWindow::order_front_regardless() {
  return change_on_main([this] {
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_raise(gdk);
  });
}

void GtkPageWindow::deliver(const std::string& event, const std::string& payload_json) {
  if (event == "overlay") last_overlay_ = payload_json;
  if (!view_) return;
  if (!loaded_) {
    // A page that is still loading has not subscribed yet; a bounded
    // backlog keeps a page that never loads from growing it for ever.
    constexpr std::size_t kMaxHeld = 256;
    if (held_.size() == kMaxHeld) held_.pop_front();
    held_.emplace_back(event, payload_json);
    return;
  }
  const std::string script = deliver_event_script(event, payload_json);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkPageWindow::page_loaded() {
  loaded_ = true;
  auto held = std::move(held_);
  held_.clear();
  // A reloaded page shows the current bar state at once.
  const bool has_overlay = std::any_of(held.begin(), held.end(), [](const auto& e) { return e.first == "overlay"; });
  if (!has_overlay && !last_overlay_.empty()) held.emplace_front("overlay", last_overlay_);
  for (const auto& [event, payload] : held) deliver(event, payload);
}

void GtkPageWindow::destroy() {
  if (window_) gtk_widget_destroy(window_);
}

}  // namespace plappino::desktop
