#pragma once
// The application shell: it owns the main thread's event loop and all the
// person sees outside the pages: windows, tray, menus, global shortcuts,
// dialogs; it carries commands from the pages to the command handler and
// events back. The application core uses only this interface; a backend
// (headless now) implements it.
//
// Every operation may be called from any thread; a backend forwards window,
// tray and menu work to the main thread where its toolkit needs that.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/command.h"
#include "shell/desktop_limit.h"
#include "shell/menu.h"
#include "shell/shortcut.h"

namespace plappino::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kOverlayWindow = "overlay";

// ---- geometry -------------------------------------------------------------

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// A part of a window in window points, or in its page's CSS pixels where
// named so (see `Window::page_zoom`).
struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LogicalRect&) const = default;
};

// A rectangle whose corners are rounded with this radius.
struct RoundedRect {
  LogicalRect rect;
  double radius = 0;
  bool operator==(const RoundedRect&) const = default;
};

// A cursor position in physical pixels (may be fractional).
struct CursorPosition {
  double x = 0;
  double y = 0;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  // The area without menu bar and Dock.
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// ---- windows ---------------------------------------------------------------

struct WindowConfig {
  std::string label;
  std::string page;  // asset path of the page, e.g. "index.html"
  std::string title;
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool focused = true;    // takes the focus when first shown
  bool focusable = true;
  bool shadow = true;
  bool accept_first_mouse = false;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual const std::string& page() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<bool> is_minimized() const = 0;

  virtual Result<PhysicalSize> outer_size() const = 0;
  // Where the window's own content starts on the screen, inside any frame
  // the window manager puts around it.
  virtual Result<PhysicalPosition> inner_position() const = 0;
  // Places the window with its frame.
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<void> set_size(LogicalSize size) = 0;
  virtual Result<double> scale_factor() const = 0;
  // Window points per CSS pixel of the window's page. The page engine
  // zooms its pages by the font DPI the desktop sets for larger text, on
  // top of the scale: what a page measures is multiplied by this to be
  // where it shows in the window.
  virtual Result<double> page_zoom() const = 0;

  virtual Result<void> set_always_on_top(bool on) = 0;
  // The parts of the window that take clicks; every other click goes to
  // what lies below. Empty: the window takes none. Given before the window
  // first shows, it holds from its first showing on; hiding and showing the
  // window keep it. A window never given one takes clicks everywhere.
  virtual Result<void> set_input_region(std::vector<LogicalRect> region) = 0;
  // The part of a transparent window that is drawn. Where the screen cannot
  // show transparency (no compositing manager), the window is cut to it, so
  // that the windows below show around it; none: the whole window.
  virtual Result<void> set_drawn_shape(std::optional<RoundedRect> shape) = 0;
  // Turns the window into a floating panel that never becomes the key or
  // main window and never activates the application when clicked. Fails
  // (leaving an ordinary window) where the backend cannot do it.
  virtual Result<void> make_non_activating_panel() = 0;
  // Brings the window in front of all others without activating the application.
  virtual Result<void> order_front_regardless() = 0;
};

enum class WindowEventKind { close_requested, focused, unfocused, destroyed };

struct WindowEvent {
  WindowEventKind kind;
  // Only meaningful for close_requested: the window stays open.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

// Runs on the main thread.
using WindowEventHandler = std::function<void(const std::string& label, WindowEvent& event)>;

// ---- events to pages -------------------------------------------------------

struct EmittedEvent {
  std::string window;
  std::string event;
  std::string payload;  // compact JSON text; "null" without payload
};
using EventListener = std::function<void(const EmittedEvent&)>;

// ---- tray -------------------------------------------------------------------

// A picture of the tray icon. A template picture is a shape the desktop
// draws in colours of its own. Where the desktop draws icons by name it
// shows `theme_name`, a name of the desktop's own icon themes, which each
// panel draws in its own colours; where no theme has that name, the
// program's own symbolic icon `symbolic_name` (ending in "-symbolic"), drawn
// by the SVG `symbolic_svg`; where it takes pixels only, the shape of `png`.
struct TrayPicture {
  std::vector<std::uint8_t> png;
  bool is_template = false;
  std::string theme_name;
  std::string symbolic_name;
  std::string symbolic_svg;
};

struct TrayConfig {
  std::string id;
  TrayPicture icon;
  std::string tooltip;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  // Fails when the picture's bytes are not an image the backend can show.
  virtual Result<void> set_icon(TrayPicture picture) = 0;
  virtual Result<void> set_tooltip(std::string text) = 0;
};

// Runs on the main thread with the id of a chosen tray or application menu item.
using MenuEventHandler = std::function<void(const std::string& item_id)>;

// Runs on the main thread when a limit comes to hold (`holds`), and when it
// no longer does: a panel for the tray icon may come and go during a run.
using DesktopLimitHandler = std::function<void(DesktopLimit limit, bool holds)>;

enum class ActivationPolicy { regular, accessory };

// ---- dialogs ----------------------------------------------------------------

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenFileDialog {
  std::string title;
  std::vector<FileFilter> filters;
  std::string parent_window;  // label; empty or unknown: no parent
};

// What the person picked. A pick that is not a local file (a remote
// document, say) carries no path.
struct FileChoice {
  std::optional<std::filesystem::path> path;
  std::string uri;
};

// Called once, from any thread: none when the dialog was cancelled or went
// away without an answer.
using FileDialogAnswer = std::function<void(std::optional<FileChoice>)>;

// ---- the run ---------------------------------------------------------------

enum class RunEventKind {
  exit_requested,  // `exit_code` none: e.g. the last window closed; may be prevented
  exit,            // the loop is about to end
  reopen,          // the application was opened again (a click on its Dock icon)
};

struct RunEvent {
  RunEventKind kind;
  std::optional<int> exit_code;
  bool exit_prevented = false;
  void prevent_exit() { exit_prevented = true; }
};

// Runs on the main thread.
using RunEventHandler = std::function<void(RunEvent& event)>;
// Runs on the main thread when the loop starts, before anything else in it.
using SetupStep = std::function<Result<void>()>;

class Shell {
 public:
  virtual ~Shell() = default;

  // ---- loop
  // Runs `setup`, then the event loop, on the calling thread (the main
  // thread) until an exit goes through. Returns the exit code, or the
  // failure of `setup` (the loop does not run then).
  virtual Result<int> run(SetupStep setup, RunEventHandler on_run_event) = 0;
  // Queues `task` to run on the main thread, after the tasks queued before
  // it; from the main thread too (it then runs after the current work).
  // Dropped once the loop has ended.
  virtual void run_on_main(std::function<void()> task) = 0;
  // Runs `task` on the main thread and waits for it at most `limit`; runs
  // it at once when called on the main thread. False when it did not run
  // within the limit (it may still run later) or the loop has ended.
  virtual bool run_on_main_wait(std::function<void()> task, std::chrono::milliseconds limit) = 0;
  virtual bool is_main_thread() const = 0;
  // Asks to end the loop: with a code it goes through unless prevented; the
  // run-event handler sees both kinds first.
  virtual void request_exit(std::optional<int> exit_code) = 0;
  // Ends the loop and starts the program again (after an update).
  virtual void restart() = 0;
  virtual void set_activation_policy(ActivationPolicy policy) = 0;

  // ---- windows
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  // Null when no window has this label.
  virtual std::shared_ptr<Window> window(std::string_view label) const = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::optional<Monitor> monitor_from_point(double x, double y) const = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<CursorPosition> cursor_position() const = 0;

  // ---- pages
  // Sends an event to the page of one window. Fails when no window has the label.
  virtual Result<void> emit_to(std::string_view window, std::string_view event, const Json& payload) = 0;
  virtual Result<void> emit_to(std::string_view window, std::string_view event) = 0;
  // Every emitted event also goes to the listeners (the page bridge).
  // Returns an id for `remove_event_listener`.
  virtual std::uint64_t add_event_listener(EventListener listener) = 0;
  virtual void remove_event_listener(std::uint64_t id) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // Entry for a page's call (from any thread): the handler runs on the main
  // thread; `sink` gets exactly one answer, from any thread.
  virtual void invoke(std::string window, std::string command, std::shared_ptr<const Json> args,
                      AnswerSink sink) = 0;

  // ---- tray and menus
  virtual Result<std::shared_ptr<Tray>> create_tray(TrayConfig config) = 0;
  // Null when there is no tray of this id.
  virtual std::shared_ptr<Tray> tray(std::string_view id) const = 0;
  virtual Result<void> set_app_menu(std::shared_ptr<Menu> menu) = 0;
  virtual void set_menu_event_handler(MenuEventHandler handler) = 0;

  // ---- the desktop
  // Limits found before the handler was set are handed to it then. The
  // headless backend finds none.
  virtual void set_desktop_limit_handler(DesktopLimitHandler) {}

  // ---- global shortcuts
  // Runs on the shortcut service's thread for every press and release of a
  // registered shortcut, with the moment the keyboard made it.
  virtual void set_shortcut_handler(ShortcutHandler handler) = 0;
  // Fails, saying why, when the combination cannot be had.
  virtual ShortcutRegistration register_shortcut(const Shortcut& shortcut) = 0;
  virtual Result<void> unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_shortcut_registered(const Shortcut& shortcut) const = 0;

  // ---- dialogs
  virtual void pick_file(OpenFileDialog dialog, FileDialogAnswer answer) = 0;

  // ---- launch at login
  virtual Result<bool> autostart_enabled() const = 0;
  virtual Result<void> enable_autostart() = 0;
  virtual Result<void> disable_autostart() = 0;
  // The property list of a launch agent where the service keeps its entry
  // as one (the simulated Mac); none where the entry is complete as the
  // service writes it (the desktop's autostart entry).
  virtual std::optional<std::filesystem::path> launch_agent_file() const { return std::nullopt; }

  // ---- opener
  // Both wait a moment for the opener's verdict: called off the main thread
  // (a task command, or a job on the runtime's blocking side).
  // An address in the default browser.
  virtual Result<void> open_url(std::string_view url) = 0;
  // A file or folder in its default application.
  virtual Result<void> open_path(const std::filesystem::path& path) = 0;
};

}  // namespace plappino::shell
