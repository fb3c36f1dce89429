#include "desktop/gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/guarded.h"
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "shell/headless_window.h"
#include "desktop/desktop_entry.h"
#include "desktop/display_probe.h"
#include "desktop/gtk_tray.h"
#include "desktop/tray_area.h"
#include "desktop/x11_desktop_services.h"
#include "desktop/xwayland_display.h"
#include "platform/install_marker.h"
#include "platform/open_command.h"
#include "platform/relaunch.h"
#include "store/paths.h"

namespace plappino::desktop {

namespace fs = std::filesystem;

namespace {

constexpr char kScheme[] = "plappino";
constexpr std::string_view kPageAddress = "plappino://app/";
// A page's message larger than this is refused unread, as the bridge does.
constexpr std::size_t kMaxMessageBytes = 2 * 1024 * 1024;
// The web process releases what it can above a third of this (the
// toolkit's default threshold) and more above half of it.
constexpr unsigned kWebMemoryLimitMb = 128;
constexpr double kWebMemoryPollSeconds = 60;
// At login the program may start before the panel that shows its icon.
constexpr unsigned kTrayAreaWaitSeconds = 10;
// A display server answers its first question at once; one that has not in
// this long is not going to.
constexpr std::chrono::milliseconds kDisplayAnswerLimit{10'000};

std::string random_nonce() {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", g_random_int());
    out += part;
  }
  return out;
}

// Serves the application's assets under plappino://app/, each page with its
// content security policy and a fresh style nonce.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& content = *static_cast<const shell::WebContent*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string key = path && *path ? path : "/";
  std::optional<shell::ServedAsset> asset;
  if (std::string_view(webkit_uri_scheme_request_get_uri(request)).starts_with(kPageAddress) &&
      key.find("..") == std::string::npos)
    asset = shell::serve_asset(content, key, random_nonce(), {});
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Nicht gefunden.");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(asset->bytes.size());
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string policy = asset->policy.empty() ? content.policy : asset->policy;
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

shell::Monitor monitor_of(GdkMonitor* gdk) {
  shell::Monitor m;
  const int scale = gdk_monitor_get_scale_factor(gdk);
  GdkRectangle area;
  gdk_monitor_get_geometry(gdk, &area);
  GdkRectangle work;
  gdk_monitor_get_workarea(gdk, &work);
  const char* model = gdk_monitor_get_model(gdk);
  m.name = model ? model : "Bildschirm";
  m.scale_factor = scale;
  m.position = {area.x * scale, area.y * scale};
  m.size = {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)};
  m.work_area_position = {work.x * scale, work.y * scale};
  m.work_area_size = {static_cast<std::uint32_t>(work.width * scale), static_cast<std::uint32_t>(work.height * scale)};
  return m;
}

bool names(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return names("WAYLAND_DISPLAY") || (type && std::string_view(type) == "wayland");
}

// The tray's own icon files: in the session's runtime folder, or without
// one in the program's data folder; both are the person's alone, where a
// folder every user shares would give the name to whoever makes it first.
// A runtime folder another user owns or may write in (one kept through
// `sudo -E`) is not used: that user could move the program's folder aside
// and put one of his own at its name, which the panel would then read.
Result<PrivateFolder> icon_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool own_runtime = runtime && *runtime == '/' && is_own_unshared_folder(runtime);
  return PrivateFolder::open(own_runtime ? fs::path(runtime) / "plappino" : store::data_dir() / "tray");
}

}  // namespace

bool open_display() {
  const bool x11 = names("DISPLAY");
  if (x11) gdk_set_allowed_backends("x11");
  if (!display_answers(x11 ? DisplayKind::x11 : DisplayKind::wayland, kDisplayAnswerLimit)) return false;
  return gtk_init_check(nullptr, nullptr);
}

GtkShell::GtkShell(shell::WebContent content, std::string app_name)
    : content_(std::move(content)),
      autostart_(shell::XdgAutostart::default_file(app_name), platform::own_executable()),
      main_thread_(std::this_thread::get_id()) {
  // An installed program's menu entry names where it really is, also after
  // an update laid out elsewhere replaced the folder.
  const auto program = platform::own_executable();
  if (const auto folder = platform::find_install_folder(program)) (void)refresh_menu_entry(*folder, program);
  // The shortcut, the typed keys and the window in front are X11's.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
    unheard_limits_.emplace_back(shell::DesktopLimit::no_x11, true);
  else if (wayland_session())
    unheard_limits_.emplace_back(shell::DesktopLimit::keys_reach_x11_only, true);
}

GtkShell::~GtkShell() = default;

// ---- loop -------------------------------------------------------------------

bool GtkShell::post(std::function<void()> task) {
  {
    std::scoped_lock lock(mutex_);
    if (ended_) return false;
    tasks_.push_back(std::move(task));
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&GtkShell::drain_one), this, nullptr);
  return true;
}

// One idle source per task, each taking the oldest: tasks run in the order posted.
int GtkShell::drain_one(void* self_pointer) {
  auto* self = static_cast<GtkShell*>(self_pointer);
  std::function<void()> task;
  {
    std::scoped_lock lock(self->mutex_);
    if (self->tasks_.empty() || self->ended_) return G_SOURCE_REMOVE;
    task = std::move(self->tasks_.front());
    self->tasks_.pop_front();
  }
  run_guarded("main", task);
  return G_SOURCE_REMOVE;
}

// The pages come from the program itself and are never navigated away
// from: nothing is worth caching, and their web process gives memory back
// early instead of growing towards the machine's size.
void GtkShell::start_web_context() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMb);
  // The check wakes the web process; the pages hardly change at rest.
  webkit_memory_pressure_settings_set_poll_interval(pressure, kWebMemoryPollSeconds);
  web_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_, kScheme, serve_request, const_cast<shell::WebContent*>(&content_),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

Result<int> GtkShell::run(shell::SetupStep setup, shell::RunEventHandler on_run_event) {
  {
    std::scoped_lock lock(mutex_);
    on_run_event_ = std::move(on_run_event);
  }
  start_web_context();
  hotkeys_.set_handler([this](const shell::Shortcut& s, shell::ShortcutEvent e, shell::KeyTime at) {
    shell::ShortcutHandler handler;
    {
      std::scoped_lock lock(mutex_);
      handler = on_shortcut_;
    }
    if (handler) run_guarded("shortcut", [&] { handler(s, e, at); });
  });
  shell::set_menu_change_listener([this] { follow_menus_soon(); });
  // The session's end (or Ctrl+C in a terminal) ends the program the way
  // its own "Beenden" does.
  for (int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(signal, [](gpointer self) -> gboolean {
      static_cast<GtkShell*>(self)->request_exit(0);
      return G_SOURCE_CONTINUE;
    }, this);
  }
  if (setup) {
    Result<void> ready;
    const bool finished = run_guarded("main", [&] { ready = setup(); });
    if (!finished) return fail("Die Einrichtung ist abgebrochen.");
    if (!ready) return std::unexpected(ready.error());
  }
  gtk_main();

  shell::RunEventHandler handler;
  {
    std::scoped_lock lock(mutex_);
    ended_ = true;
    tasks_.clear();
    handler = on_run_event_;
  }
  // The bus's thread would still pass a click on while the program ends.
  for (const auto& tray : all_trays()) tray->end_activation();
  // The program's last word on the clipboard (what is put back as it ends)
  // comes before it is handed on.
  shell::RunEvent exiting{shell::RunEventKind::exit, std::nullopt};
  if (handler) run_guarded("main", [&] { handler(exiting); });
  hand_over_selections();
  bool restart = false;
  int code = 0;
  {
    std::scoped_lock lock(mutex_);
    restart = restart_;
    code = exit_code_.value_or(0);
  }
  if (restart) (void)platform::relaunch_self();
  return code;
}

void GtkShell::run_on_main(std::function<void()> task) { post(std::move(task)); }

// The tray menus are rendered again once after a burst of changes: a
// refresh of the tray changes many items one after the other.
void GtkShell::follow_menus_soon() {
  if (menus_changed_.exchange(true)) return;
  post([this] {
    menus_changed_ = false;
    for (const auto& tray : all_trays()) tray->follow_menu();
  });
}

std::vector<std::shared_ptr<GtkTray>> GtkShell::all_trays() const {
  std::scoped_lock lock(mutex_);
  std::vector<std::shared_ptr<GtkTray>> trays;
  for (const auto& [id, tray] : trays_) trays.push_back(tray);
  return trays;
}

bool GtkShell::run_on_main_wait(std::function<void()> task, std::chrono::milliseconds limit) {
  return run_wait(std::move(task), limit);
}

bool GtkShell::run_wait(std::function<void()> task, std::chrono::milliseconds limit) {
  return wait_on_main(std::move(task), limit, WhenLate::dropped);
}

bool GtkShell::run_wait_or_late(std::function<void()> task, std::chrono::milliseconds limit) {
  return wait_on_main(std::move(task), limit, WhenLate::runs);
}

bool GtkShell::wait_on_main(std::function<void()> task, std::chrono::milliseconds limit, WhenLate when_late) {
  if (is_main_thread()) {
    task();
    return true;
  }
  return post_and_wait([this](std::function<void()> posted) { return post(std::move(posted)); }, std::move(task),
                       limit, when_late);
}

bool GtkShell::is_main_thread() const {
  std::scoped_lock lock(mutex_);
  return main_thread_ == std::this_thread::get_id();
}

void GtkShell::request_exit(std::optional<int> exit_code) {
  post([this, exit_code] {
    shell::RunEventHandler handler;
    {
      std::scoped_lock lock(mutex_);
      handler = on_run_event_;
    }
    shell::RunEvent event{shell::RunEventKind::exit_requested, exit_code};
    if (handler) handler(event);
    if (event.exit_prevented) return;
    {
      std::scoped_lock lock(mutex_);
      exit_code_ = exit_code.value_or(0);
    }
    gtk_main_quit();
  });
}

void GtkShell::restart() {
  {
    std::scoped_lock lock(mutex_);
    restart_ = true;
  }
  request_exit(0);
}

// A desktop program without a Dock: the tray is its handle in both cases.
void GtkShell::set_activation_policy(shell::ActivationPolicy) {}

// Requests that come before the main loop gets to the first open the
// window once: tray clicks flooded in by another program queue nothing more.
void GtkShell::reopen() {
  if (reopen_queued_.exchange(true)) return;
  post([this] {
    reopen_queued_ = false;
    shell::RunEventHandler handler;
    {
      std::scoped_lock lock(mutex_);
      handler = on_run_event_;
    }
    shell::RunEvent event{shell::RunEventKind::reopen, std::nullopt};
    if (handler) handler(event);
  });
}

// ---- windows -----------------------------------------------------------------

Result<std::shared_ptr<shell::Window>> GtkShell::create_window(const shell::WindowConfig& config) {
  if (config.label.empty()) return fail("Ein Fenster braucht einen Namen.");
  {
    std::scoped_lock lock(mutex_);
    if (windows_.contains(config.label)) return fail("Das Fenster „" + config.label + "“ gibt es schon.");
  }
  std::shared_ptr<GtkPageWindow> window;
  auto made = compute<void>([&]() -> Result<void> {
    PageWindowHooks hooks;
    hooks.on_message = [this](const std::string& label, const std::string& message,
                              std::function<void(std::string)> reply) {
      on_page_message(label, message, std::move(reply));
    };
    hooks.on_close_requested = [this](const std::string& label) { return on_close_requested(label); };
    hooks.on_event = [this](const std::string& label, shell::WindowEventKind kind) { on_window_event(label, kind); };
    // What the tray's "Beenden" does, as the desktop's programs do on Ctrl+Q.
    hooks.on_quit_key = [this] { request_exit(0); };
    // A panel that takes no focus stays out of the hands of an XWayland
    // window manager, which would frame, move or focus it.
    const bool unmanaged = !config.focusable && is_xwayland_display(gdk_display_get_default());
    window = std::make_shared<GtkPageWindow>(*this, config, web_, any_web_view(),
                                             std::string(kPageAddress) + config.page, std::move(hooks), unmanaged);
    return {};
  });
  if (!made) return fail(made.error());
  std::scoped_lock lock(mutex_);
  windows_.emplace(config.label, window);
  return std::shared_ptr<shell::Window>(window);
}

WebKitWebView* GtkShell::any_web_view() const {
  std::scoped_lock lock(mutex_);
  for (const auto& [label, window] : windows_)
    if (WebKitWebView* view = window->view()) return view;
  return nullptr;
}

std::shared_ptr<shell::Window> GtkShell::window(std::string_view label) const {
  std::scoped_lock lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<shell::Window>> GtkShell::windows() const {
  std::scoped_lock lock(mutex_);
  std::vector<std::shared_ptr<shell::Window>> out;
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

void GtkShell::set_window_event_handler(shell::WindowEventHandler handler) {
  std::scoped_lock lock(mutex_);
  on_window_event_ = std::move(handler);
}

bool GtkShell::on_close_requested(const std::string& label) {
  shell::WindowEventHandler handler;
  {
    std::scoped_lock lock(mutex_);
    handler = on_window_event_;
  }
  shell::WindowEvent close{shell::WindowEventKind::close_requested};
  if (handler) handler(label, close);
  return close.close_prevented;
}

void GtkShell::on_window_event(const std::string& label, shell::WindowEventKind kind) {
  shell::WindowEventHandler handler;
  bool last = false;
  {
    std::scoped_lock lock(mutex_);
    handler = on_window_event_;
    if (kind == shell::WindowEventKind::destroyed) {
      windows_.erase(label);
      last = windows_.empty();
    }
  }
  shell::WindowEvent event{kind};
  if (handler) handler(label, event);
  if (last) request_exit(std::nullopt);
}

std::vector<shell::Monitor> GtkShell::monitors_now() const {
  std::vector<shell::Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary) out.push_back(monitor_of(primary));
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor != primary) out.push_back(monitor_of(monitor));
  }
  return out;
}

std::vector<shell::Monitor> GtkShell::monitors() const {
  std::vector<shell::Monitor> out;
  (void)const_cast<GtkShell*>(this)->run_wait([&] { out = monitors_now(); }, kLimit);
  return out;
}

std::optional<shell::Monitor> GtkShell::primary_monitor() const {
  auto all = monitors();
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<shell::Monitor> GtkShell::monitor_from_point(double x, double y) const {
  for (const shell::Monitor& m : monitors()) {
    if (x >= m.position.x && x < m.position.x + static_cast<double>(m.size.width) && y >= m.position.y &&
        y < m.position.y + static_cast<double>(m.size.height))
      return m;
  }
  return std::nullopt;
}

std::optional<shell::CursorPosition> GtkShell::cursor_position() const {
  std::optional<shell::CursorPosition> out;
  (void)const_cast<GtkShell*>(this)->run_wait(
      [&] {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return;
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (!pointer) return;
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
        const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
        out = shell::CursorPosition{static_cast<double>(x * scale), static_cast<double>(y * scale)};
      },
      kLimit);
  return out;
}

// ---- pages -------------------------------------------------------------------

Result<void> GtkShell::emit_to(std::string_view window, std::string_view event, const Json& payload) {
  shell::EmittedEvent emitted{std::string(window), std::string(event), write_compact(payload)};
  std::vector<shell::EventListener> listeners;
  {
    std::scoped_lock lock(mutex_);
    if (!windows_.contains(window)) return fail("Das Fenster „" + std::string(window) + "“ gibt es nicht.");
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(emitted);
  post([this, emitted] {
    std::shared_ptr<GtkPageWindow> target;
    {
      std::scoped_lock lock(mutex_);
      if (auto it = windows_.find(emitted.window); it != windows_.end()) target = it->second;
    }
    if (target) target->deliver(emitted.event, emitted.payload);
  });
  return {};
}

Result<void> GtkShell::emit_to(std::string_view window, std::string_view event) {
  return emit_to(window, event, Json());
}

std::uint64_t GtkShell::add_event_listener(shell::EventListener listener) {
  std::scoped_lock lock(mutex_);
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void GtkShell::remove_event_listener(std::uint64_t id) {
  std::scoped_lock lock(mutex_);
  listeners_.erase(id);
}

void GtkShell::set_command_handler(shell::CommandHandler handler) {
  std::scoped_lock lock(mutex_);
  on_command_ = std::move(handler);
}

void GtkShell::invoke(std::string window, std::string command, std::shared_ptr<const Json> args,
                      shell::AnswerSink sink) {
  shell::Responder responder(command, std::move(sink));
  auto call = std::make_shared<shell::CommandCall>(std::move(window), std::move(command), std::move(args));
  post([this, call, responder] {
    shell::CommandHandler handler;
    {
      std::scoped_lock lock(mutex_);
      handler = on_command_;
    }
    if (!handler || handler(*call, responder) == shell::Dispatch::unknown_command)
      responder.reject(shell::unknown_command_text(call->name()));
  });
}

// A page's `invoke`: {command, args} as JSON text; the window is the one
// whose page posted it, never what the message claims.
void GtkShell::on_page_message(const std::string& label, const std::string& message,
                               std::function<void(std::string)> reply) {
  auto body = message.size() > kMaxMessageBytes ? std::nullopt : std::optional(parse_strict(message));
  const auto refuse = [&reply](const char* text) { reply(shell::answer_json(false, text)); };
  if (!body) return refuse("Befehl zu groß.");
  if (!*body || !(*body)->is_object()) return refuse("Ungültiger Befehl.");
  const auto command = get_string(**body, "command");
  if (!command) return refuse("Ungültiger Befehl.");
  auto args = std::make_shared<Json>(Json::object());
  if (auto it = (*body)->find("args"); it != (*body)->end() && !it->is_null()) *args = std::move(*it);
  // The answer may come from any thread; the page hears it on the main thread.
  auto shared_reply = std::make_shared<std::function<void(std::string)>>(std::move(reply));
  invoke(label, *command, std::move(args), [this, shared_reply](shell::CommandAnswer answer) {
    post([shared_reply, text = shell::answer_json(answer.ok, answer.body)] { (*shared_reply)(text); });
  });
}

// ---- tray and menus -------------------------------------------------------

Result<std::shared_ptr<shell::Tray>> GtkShell::create_tray(shell::TrayConfig config) {
  if (!shell::looks_like_png(config.icon.png)) return fail("Das Bild lässt sich nicht lesen.");
  {
    std::scoped_lock lock(mutex_);
    if (trays_.contains(config.id)) return fail("Das Symbol „" + config.id + "“ gibt es schon.");
  }
  std::shared_ptr<GtkTray> tray;
  auto made = compute<void>([&]() -> Result<void> {
    tray = std::make_shared<GtkTray>(
        *this, std::move(config), icon_folder(), [this](const std::string& id) { on_menu_item(id); },
        [this] { reopen(); });
    watch_tray_area();
    return {};
  });
  if (!made) return fail(made.error());
  std::scoped_lock lock(mutex_);
  trays_.emplace(tray->id(), tray);
  return std::shared_ptr<shell::Tray>(tray);
}

// The first verdict comes a while after the icon was put up: a panel that
// starts alongside the program has come up by then, and the icon shows as
// soon as one does, whenever that is.
void GtkShell::watch_tray_area() {
  if (tray_area_) return;
  tray_area_ = std::make_unique<TrayAreaWatch>(
      [this](bool found) { report_limit(shell::DesktopLimit::no_tray_area, !found); },
      std::chrono::seconds(kTrayAreaWaitSeconds));
}

std::shared_ptr<shell::Tray> GtkShell::tray(std::string_view id) const {
  std::scoped_lock lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

// A Linux desktop has no menu bar of the application; the pages' editing
// keys work in the web view itself.
Result<void> GtkShell::set_app_menu(std::shared_ptr<shell::Menu> menu) {
  if (!menu) return fail("Kein Menü.");
  return {};
}

void GtkShell::set_menu_event_handler(shell::MenuEventHandler handler) {
  std::scoped_lock lock(mutex_);
  on_menu_ = std::move(handler);
}

void GtkShell::on_menu_item(const std::string& id) {
  shell::MenuEventHandler handler;
  {
    std::scoped_lock lock(mutex_);
    handler = on_menu_;
  }
  if (handler) handler(id);
}

// ---- the desktop ---------------------------------------------------------

void GtkShell::set_desktop_limit_handler(shell::DesktopLimitHandler handler) {
  std::vector<std::pair<shell::DesktopLimit, bool>> unheard;
  {
    std::scoped_lock lock(mutex_);
    on_limit_ = std::move(handler);
    unheard = std::exchange(unheard_limits_, {});
  }
  for (const auto& heard : unheard) post([this, heard] { report_limit(heard.first, heard.second); });
}

void GtkShell::report_limit(shell::DesktopLimit limit, bool holds) {
  shell::DesktopLimitHandler handler;
  {
    std::scoped_lock lock(mutex_);
    handler = on_limit_;
    if (!handler) unheard_limits_.emplace_back(limit, holds);
  }
  if (handler) run_guarded("main", [&] { handler(limit, holds); });
}

// ---- global shortcuts -----------------------------------------------------

void GtkShell::set_shortcut_handler(shell::ShortcutHandler handler) {
  std::scoped_lock lock(mutex_);
  on_shortcut_ = std::move(handler);
}

shell::ShortcutRegistration GtkShell::register_shortcut(const shell::Shortcut& shortcut) {
  return hotkeys_.grab(shortcut);
}
Result<void> GtkShell::unregister_shortcut(const shell::Shortcut& shortcut) { return hotkeys_.ungrab(shortcut); }
bool GtkShell::is_shortcut_registered(const shell::Shortcut& shortcut) const { return hotkeys_.is_grabbed(shortcut); }

// ---- dialogs, launch at login, opener ---------------------------------------

void GtkShell::pick_file(shell::OpenFileDialog dialog, shell::FileDialogAnswer answer) {
  auto shared_answer = std::make_shared<shell::FileDialogAnswer>(std::move(answer));
  const bool posted = post([dialog = std::move(dialog), shared_answer] {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(dialog.title.c_str(), nullptr,
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, "Öffnen", "Abbrechen");
    for (const shell::FileFilter& f : dialog.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& extension : f.extensions) {
        const std::string pattern = "*." + extension;
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    std::optional<shell::FileChoice> choice;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      shell::FileChoice picked;
      if (char* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser))) {
        picked.uri = uri;
        g_free(uri);
      }
      if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        picked.path = fs::path(file);
        g_free(file);
      }
      choice = std::move(picked);
    }
    g_object_unref(chooser);
    (*shared_answer)(std::move(choice));
  });
  if (!posted) (*shared_answer)(std::nullopt);
}

Result<bool> GtkShell::autostart_enabled() const { return autostart_.is_enabled(); }
Result<void> GtkShell::enable_autostart() { return autostart_.enable(); }
Result<void> GtkShell::disable_autostart() { return autostart_.disable(); }

Result<void> GtkShell::open_url(std::string_view url) { return platform::run_open({std::string(url)}); }
Result<void> GtkShell::open_path(const fs::path& path) { return platform::run_open({path.string()}); }

}  // namespace plappino::desktop
