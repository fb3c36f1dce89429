// The program on a real X11 desktop: Xvfb with a window manager and a
// private session bus; the built program against the fake server, its
// microphone simulated. The person is played with xdotool, the desktop's
// tray by a host of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "audio/wav.h"
#include "base/subprocess.h"
#include "store/history.h"
#include "store/test_folder.h"
#include "support/desktop_home.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/x11_tray_panel.h"
#include "support/x_session.h"
#include "attention_mark.h"
#include "input_shape.h"
#include "nested_compositor.h"
#include "tray_host.h"
#include "window_frame.h"

namespace plappino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pages' ground colour, light and dark, and how much of the screen a
// page of that ground covers at least (the main window is far larger).
constexpr std::uint32_t kLightGround = 0xF4EFE7;
constexpr std::uint32_t kDarkGround = 0x0E0C0A;
constexpr std::size_t kGroundPixels = 100000;

// The screenshots are kept in the build tree to be looked at.
fs::path screenshot_folder() {
  const fs::path folder = fs::current_path() / "desktop-screenshots";
  fs::create_directories(folder);
  return folder;
}

// The size of an X display's screen, asked through `run`; none when it
// does not say.
struct ScreenSize {
  int width = 0;
  int height = 0;
};
std::optional<ScreenSize> screen_size_by(
    const std::function<std::optional<std::string>(std::vector<std::string>)>& run) {
  const auto geometry = run({"xdotool", "getdisplaygeometry"});
  ScreenSize size;
  if (!geometry || std::sscanf(geometry->c_str(), "%d %d", &size.width, &size.height) != 2) return std::nullopt;
  return size;
}

std::optional<ScreenSize> screen_size(const test::XSession& x) {
  return screen_size_by([&](std::vector<std::string> argv) { return x.run(std::move(argv)); });
}

std::optional<ScreenSize> screen_size(const test::NestedCompositor& nested) {
  return screen_size_by([&](std::vector<std::string> argv) { return nested.run_x(std::move(argv)); });
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = test::XSession::missing_tools(); !missing.empty()) {
      std::string names;
      for (const auto& tool : missing) names += " " + tool;
      GTEST_SKIP() << "Kein X11-Desktop für den Test: es fehlt" << names;
    }
    x_.emplace(window_manager_);
    ASSERT_TRUE(x_->ok()) << x_->failure();
    test::prepare_desktop_home(home_.path());
  }

  void TearDown() override {
    if (!program_) return;
    program_->kill(15);
    if (!program_->wait_for(10s)) program_->kill();
    if (HasFailure()) std::cerr << "Ausgabe des Programms:\n" << program_->out() << program_->err() << "\n";
  }

  fs::path data() const { return test::desktop_data(home_.path()); }
  fs::path autostart_entry() const { return home_.path() / ".config/autostart/plappino.desktop"; }

  std::vector<std::string> program_env() const {
    auto env = test::desktop_program_env(home_.path(), server_.base(), *x_, !without_x_display_);
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return env;
  }

  void start_program() {
    SpawnOptions options;
    options.argv = {PLAPPINO_EXECUTABLE};
    options.env = program_env();
    options.out = Output::capture;
    options.err = Output::capture;
    auto child = Child::start(options);
    ASSERT_TRUE(child.has_value()) << child.error();
    program_ = std::move(*child);
  }

  // A Wayland compositor without a screen of its own, its socket
  // "wayland-test" in the test's runtime folder, given as long as a nested
  // one (test::NestedCompositor) to come up; a test without weston is skipped.
  Result<Child> start_wayland_compositor() {
    SpawnOptions compositor;
    compositor.argv = {"weston", "--backend=headless-backend.so", "--socket=wayland-test", "--idle-time=0"};
    compositor.env = {"XDG_RUNTIME_DIR=" + home_.path().string(), "HOME=" + home_.path().string(),
                      "PATH=" + std::string(std::getenv("PATH"))};
    compositor.out = Output::capture;
    compositor.err = Output::capture;
    auto weston = Child::start(compositor);
    if (!weston) return weston;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(home_.path() / "wayland-test")) {
      if (weston->wait_for(100ms)) return fail("weston endet beim Start:\n" + weston->err());
      if (std::chrono::steady_clock::now() > until) return fail("weston kommt nicht in 120 s hoch:\n" + weston->err());
    }
    return weston;
  }

  // Weston as a window on the test's X display, over the whole screen, its
  // socket "wayland-test" in the test's runtime folder; with `xwayland`, an
  // X display of its own.
  Result<test::NestedCompositor> start_nested_wayland(bool xwayland) {
    return test::NestedCompositor::start(test::Compositor::weston, *x_, home_.path(), xwayland);
  }

  // The program runs in the compositor's Wayland session, on its XWayland
  // display alone.
  void run_in_xwayland_session(const test::NestedCompositor& nested) {
    without_x_display_ = true;
    extra_env_ = nested.x_env();
    extra_env_.insert(extra_env_.end(), {nested.wayland_env(), "XDG_SESSION_TYPE=wayland"});
  }

  // The test's own window (see `start_paste_target_in_front`), maximized,
  // a native Wayland window of the nested compositor (as most programs are
  // in a Wayland session) or, with `x11`, a window of its XWayland; each
  // click on it goes to `log`.
  std::optional<Child> start_maximized_target(const test::NestedCompositor& nested, const fs::path& log, bool x11) {
    SpawnOptions target;
    target.argv = {PASTE_TARGET_EXECUTABLE, (home_.path() / "getippt.txt").string(), "", log.string()};
    std::vector<std::string> env = {"HOME=" + home_.path().string(), "XDG_RUNTIME_DIR=" + home_.path().string(),
                                    "PASTE_TARGET_MAXIMIZED=1", x_->bus_env()};
    if (x11) {
      env.insert(env.end(), {"DISPLAY=" + nested.x_display(), "GDK_BACKEND=x11"});
    } else {
      env.insert(env.end(), {nested.wayland_env(), "GDK_BACKEND=wayland"});
    }
    target.env = std::move(env);
    auto child = Child::start(target);
    if (!child) return std::nullopt;
    // Drawn: the field's white covers much of the screen.
    if (!screen_until([](const std::string& screen) { return test::pixels_of_colour(screen, 0xFFFFFF) > 500000; }, 60s))
      return std::nullopt;
    return std::move(*child);
  }

  // Waits until the tray item's menu shows an entry of this label.
  bool menu_shows(test::TrayHost& host, const test::TrayItem& item, const std::string& label,
                  std::chrono::seconds limit = 60s) {
    return test_support::eventually(
        [&] {
          for (const auto& entry : host.menu(item).value_or(std::vector<test::TrayEntry>{}))
            if (entry.visible && entry.label == label) return true;
          return false;
        },
        limit);
  }

  // Waits until the tray item's menu shows an entry of this label and clicks it.
  bool choose_in_menu(test::TrayHost& host, const test::TrayItem& item, const std::string& label) {
    return menu_shows(host, item, label) && host.click(item, label);
  }

  // For a failure's message: the tray menu's visible entries, which tell
  // whether a meeting still records.
  std::string menu_entries(test::TrayHost& host, const test::TrayItem& item) {
    std::string said = "Menü:";
    for (const auto& entry : host.menu(item).value_or(std::vector<test::TrayEntry>{}))
      if (entry.visible && !entry.separator) said += " „" + entry.label + "“";
    return said;
  }

  // Waits until a visible window of this name is mapped.
  bool window_shows(const std::string& name, std::chrono::seconds limit) { return x_->window_shows(name, limit); }

  // The history once it holds `entries` entries, or as it is after a minute.
  std::vector<store::Entry> history_once_it_holds(std::size_t entries) {
    std::vector<store::Entry> history;
    test_support::eventually([&] { return (history = store::load_history(data())).size() >= entries; }, 60s);
    return history;
  }

  // Waits until the program has said this on standard error.
  bool program_says(const std::string& text, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (program_->err().find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
      if (program_->wait_for(200ms)) break;
    return program_->err().find(text) != std::string::npos;
  }

  // The first visible window of this name; empty when there is none.
  std::string visible_window(const std::string& name) {
    const auto found = x_->run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
    const std::string ids = found.value_or("");
    return ids.substr(0, ids.find('\n'));
  }

  // Whether the X server shows this window: false once it is unmapped or
  // gone.
  bool viewable(const std::string& window) {
    return x_->run({"xwininfo", "-id", window}).value_or("").find("IsViewable") != std::string::npos;
  }

  // Waits until the window of this name that showed is unmapped or gone,
  // twice in a row. While other windows come and go (tooltips, a paste's
  // clipboard windows), a search by name now and then misses a window that
  // shows, so the window found once is asked after by its id.
  bool window_hides(const std::string& name, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string window;
    for (int missing = 0;;) {
      if (window.empty()) window = visible_window(name);
      missing = window.empty() || !viewable(window) ? missing + 1 : 0;
      if (missing == 2) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(200ms);
    }
  }

  std::string active_window_name() { return window_name("getactivewindow"); }

  // The name of the window xdotool's `which` ("getactivewindow",
  // "getwindowfocus") finds.
  std::string window_name(const std::string& which) {
    auto name = x_->run({"xdotool", which, "getwindowname"}).value_or("");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

  // The test's own application, its window in front: what its field holds
  // goes to `typed`, each key that reaches it to `keys`; it starts with
  // `selected` selected. With `pty` it holds a terminal's other side open.
  std::optional<Child> start_paste_target_in_front(const fs::path& typed, const std::string& selected,
                                                   const fs::path& keys, bool pty = false) {
    SpawnOptions target;
    target.argv = {PASTE_TARGET_EXECUTABLE, typed.string(), selected, keys.string()};
    if (pty) target.argv.push_back("pty");
    target.env = {x_->display_env(), x_->bus_env(), "HOME=" + home_.path().string()};
    auto child = Child::start(target);
    if (!child || !window_shows("Zielfenster", 60s) ||
        !x_->run({"xdotool", "search", "--name", "^Zielfenster$", "windowactivate", "--sync"}))
      return std::nullopt;
    return std::move(*child);
  }

  // The test's own window in front (see `start_paste_target_in_front`),
  // across the screen's lower half under the bar's place; each click it
  // takes goes to `log`.
  std::optional<Child> start_target_under_the_bar(const fs::path& log) {
    auto target = start_paste_target_in_front(home_.path() / "getippt.txt", "", log);
    if (!target || !x_->run({"xdotool", "search", "--name", "^Zielfenster$", "windowsize", "--sync", "1600", "500",
                             "windowmove", "--sync", "0", "500"}))
      return std::nullopt;
    return target;
  }

  // The program started with its main window shown, and the test's own
  // window under the bar's place, which notes each click it takes in `log`.
  struct UnderTheBar {
    fs::path log;
    std::optional<Child> target;
    int screen_width = 0;
  };
  void start_with_a_window_under_the_bar(UnderTheBar& under) {
    fake_.set_dictation({.text = "Mit der Maus beendet."});
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());
    under.log = home_.path() / "tasten.txt";
    under.target = start_target_under_the_bar(under.log);
    ASSERT_TRUE(under.target) << "das Zielfenster erscheint nicht";
    under.screen_width = screen_size(*x_).value_or(ScreenSize{}).width;
    ASSERT_GT(under.screen_width, 0) << "das Display nennt seine Größe nicht";
  }

  // How many clicks the test's own window has written to `log`.
  static std::size_t clicks_in(const fs::path& log) {
    const std::string text = read_file(log);
    std::size_t count = 0;
    for (auto at = text.find("click"); at != std::string::npos; at = text.find("click", at + 1)) ++count;
    return count;
  }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // What the file holds once it holds `piece`, or when waiting gives up.
  static std::string file_once_it_holds(const fs::path& file, const std::string& piece) {
    std::string text;
    for (int i = 0; i < 300 && text.find(piece) == std::string::npos; ++i) {
      std::this_thread::sleep_for(200ms);
      text = read_file(file);
    }
    return text;
  }

  // Waits until the file holds this text.
  bool file_becomes(const fs::path& path, const std::string& text, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      if (read_file(path) == text) return true;
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // Waits until the clipboard holds these bytes, as text or in the form named.
  bool clipboard_becomes(const std::string& bytes, std::chrono::seconds limit,
                         const std::optional<std::string>& form = std::nullopt) {
    std::vector<std::string> read = {"xclip", "-selection", "clipboard", "-o"};
    if (form) read.insert(read.end(), {"-t", *form});
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      if (x_->run(read) == bytes) return true;
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // Waits until the selection (PRIMARY) holds this text.
  bool selection_becomes(const std::string& text, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      if (x_->run({"xclip", "-selection", "primary", "-o"}) == text) return true;
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // A program of the test's own that owns the clipboard (or with `env`
  // another selection), once it holds it.
  std::optional<Child> start_clipboard_owner(const std::string& program, const std::vector<std::string>& args,
                                             const std::vector<std::string>& env = {}) {
    SpawnOptions options;
    options.argv = {program};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    std::vector<std::string> all_env = {x_->display_env(), "HOME=" + home_.path().string()};
    all_env.insert(all_env.end(), env.begin(), env.end());
    options.env = std::move(all_env);
    options.out = Output::capture;
    auto owner = Child::start(options);
    if (!owner || !owner->wait_for_output(60s)) return std::nullopt;
    return std::move(*owner);
  }

  // `plappino --datei` with two seconds of tone and `--einfuegen`, to its end.
  Result<RunOutput> paste_a_file_dictation() {
    std::vector<float> tone(32000);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    const auto wav = audio::encode_wav(tone);
    const fs::path file = home_.path() / "diktat.wav";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                static_cast<std::streamsize>(wav.size()));
    SpawnOptions options;
    options.argv = {PLAPPINO_EXECUTABLE, "--datei", file.string(), "--einfuegen"};
    options.env = program_env();
    options.out = Output::capture;
    options.err = Output::capture;
    return run_process(options, 120s);
  }

  // An xterm in front whose command writes what it is given to `typed`.
  std::optional<Child> start_terminal_in_front(const fs::path& typed) {
    SpawnOptions terminal;
    terminal.argv = {"xterm", "-fa", "Monospace", "-T", "Terminal", "-e", "sh", "-c",
                     "stty -icanon; exec cat > '" + typed.string() + "'"};
    terminal.env = {x_->display_env(), "HOME=" + home_.path().string(), "LANG=C.UTF-8",
                    "PATH=" + std::string(std::getenv("PATH"))};
    auto child = Child::start(terminal);
    if (!child || !window_shows("Terminal", 60s) ||
        !x_->run({"xdotool", "search", "--name", "^Terminal$", "windowactivate", "--sync"}))
      return std::nullopt;
    return std::move(*child);
  }

  // Not the first start: the program waits in the tray. Starting it a
  // second time shows the running one's main window. The running program
  // holds its instance as soon as it starts but shows windows only once its
  // shell is up, so a second start that came too early is repeated.
  void show_main_window_by_starting_again() {
    const auto claimed = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(data() / "instance.sock") && std::chrono::steady_clock::now() < claimed)
      std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(data() / "instance.sock")) << "das Programm startet nicht";
    SpawnOptions again;
    again.argv = {PLAPPINO_EXECUTABLE};
    again.env = program_env();
    again.out = Output::capture;
    again.err = Output::capture;
    bool shown = false;
    for (int attempt = 0; attempt < 6 && !shown; ++attempt) {
      auto second = run_process(again, 60s);
      ASSERT_TRUE(second.has_value());
      EXPECT_NE(second->out.find("läuft schon"), std::string::npos)
          << second->status.code.value_or(-1) << " " << second->out << second->err;
      shown = window_shows("Plappino", 15s);
    }
    ASSERT_TRUE(shown) << "das Hauptfenster erscheint nicht";
  }

  // Waits until the screen satisfies `seen`, reading it again and again.
  template <typename Seen>
  bool screen_until(Seen seen, std::chrono::seconds limit) {
    return readings_until([&] { return x_->screen_ppm(); }, seen, limit);
  }

  // Waits until what `read` reads of the screen satisfies `seen`.
  template <typename Read, typename Seen>
  static bool readings_until(Read read, Seen seen, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      if (const auto screen = read(); screen && seen(*screen)) return true;
      std::this_thread::sleep_for(250ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // Waits until a page of this ground colour covers much of the screen.
  bool screen_shows_ground(std::uint32_t ground, std::chrono::seconds limit) {
    return screen_until([&](const std::string& screen) { return test::pixels_of_colour(screen, ground) > kGroundPixels; },
                        limit);
  }

  // Waits until the page has drawn its content, not only its ground.
  bool screen_shows_a_page(std::chrono::seconds limit) {
    return screen_until([](const std::string& screen) { return test::distinct_colours(screen) > 50; }, limit);
  }

  // The session's window manager, as a command line.
  std::vector<std::string> window_manager_ = {"openbox"};
  std::optional<test::XSession> x_;
  store::TestFolder home_;
  test::FakeServer server_;
  test::FakeTranscription fake_{server_};
  std::optional<Child> program_;
  // Given to the program on top of the session's own.
  std::vector<std::string> extra_env_;
  // The program runs without DISPLAY: a session without X11.
  bool without_x_display_ = false;
};

// The window manager's word on a window: on every workspace, kept above.
struct WindowPlace {
  bool every_workspace = false;
  bool above = false;
};

WindowPlace place_of(const test::XSession& x, const std::string& window) {
  const auto props = x.run({"xprop", "-id", window, "_NET_WM_DESKTOP", "_NET_WM_STATE"}).value_or("");
  return {props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295") != std::string::npos ||
              props.find("_NET_WM_STATE_STICKY") != std::string::npos,
          props.find("_NET_WM_STATE_ABOVE") != std::string::npos};
}

TEST_F(DesktopTest, TheMainWindowShowsThePageAndTheShortcutDictates) {
  fake_.set_dictation({.text = "Vom Desktop diktiert."});
  start_program();
  ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());
  EXPECT_TRUE(screen_shows_ground(kLightGround, 60s)) << "die Seite ist nicht hell";
  EXPECT_TRUE(screen_shows_a_page(60s)) << "das Fenster zeigt keine Seite";
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "main-window.png"));

  // An application of its own in front with a text selected in it, the
  // clipboard holding an image: the selection reaches the server without a
  // key pressed for it, the dictation is typed there with Ctrl+V and the
  // image is given back, byte for byte.
  const fs::path typed = home_.path() / "getippt.txt";
  const fs::path keys = home_.path() / "tasten.txt";
  auto target_program = start_paste_target_in_front(typed, "Bezug der Antwort", keys);
  ASSERT_TRUE(target_program.has_value()) << "das Zielfenster erscheint nicht";
  const fs::path image = screenshot_folder() / "main-window.png";
  const std::string image_bytes = read_file(image);
  ASSERT_FALSE(image_bytes.empty());
  ASSERT_TRUE(x_->run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", image.string()}));

  // A short press starts a dictation, the second one ends it after a
  // moment of speech.
  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  EXPECT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
  std::this_thread::sleep_for(2500ms);
  // The bar takes its pill's size, not what the web view would like: a
  // taller one covers what lies above it (black, where no compositor runs).
  const auto bar =
      x_->run({"xdotool", "search", "--onlyvisible", "--name", "^Plappino Aufnahme$", "getwindowgeometry"});
  int width = 0;
  int height = 0;
  const auto geometry = bar.value_or("").find("Geometry: ");
  ASSERT_NE(geometry, std::string::npos) << bar.value_or("(nichts)");
  ASSERT_EQ(std::sscanf(bar->c_str() + geometry, "Geometry: %dx%d", &width, &height), 2) << *bar;
  EXPECT_TRUE(width > 0 && width <= 760 && height > 0 && height <= 80) << *bar;
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "recording-bar.png"));
  ASSERT_TRUE(x_->key("ctrl+alt+d"));

  const auto history = history_once_it_holds(1);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, "Vom Desktop diktiert.");
  EXPECT_EQ(server_.count("POST", test::kDictatePath), 1u);

  std::string pasted;
  for (int i = 0; i < 300 && pasted.find("diktiert") == std::string::npos; ++i) {
    std::this_thread::sleep_for(200ms);
    std::ifstream in(typed);
    pasted.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(pasted, "Vom Desktop diktiert.");
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "pasted.png"));
  EXPECT_TRUE(clipboard_becomes(image_bytes, 30s, "image/png")) << "das Bild ist nicht mehr in der Zwischenablage";
  EXPECT_EQ(read_file(keys), "ctrl+v\n") << "nur das Einfügen erreicht das Fenster";
  const auto sent = server_.requests_to("POST", test::kDictatePath);
  ASSERT_EQ(sent.size(), 1u);
  const auto context = test::find_part(sent[0], "context");
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(nlohmann::json::parse(context->content).value("material", ""), "Bezug der Antwort") << context->content;
  target_program->kill(15);

  // A run from the build folder is a trial: it leaves launch at login off,
  // and nothing of a Mac lies in the home folder.
  EXPECT_FALSE(fs::exists(autostart_entry()));
  EXPECT_FALSE(fs::exists(home_.path() / "Library"));
}

TEST_F(DesktopTest, SuperShiftKChosenInTheWindowIsGrabbedWithSuper) {
  fake_.set_dictation({.text = "Mit Super diktiert."});
  // Openbox keeps Alt+Space: the page asks for another shortcut at once.
  std::ofstream(data() / "settings.json", std::ios::trunc) << R"({"hotkey": "Alt+Space"})";
  start_program();
  ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());
  EXPECT_TRUE(screen_shows_a_page(60s)) << "das Fenster zeigt keine Seite";
  ASSERT_TRUE(x_->run({"xdotool", "search", "--onlyvisible", "--name", "^Plappino$", "windowactivate", "--sync"}));

  // The person chooses Super+Shift+K in the window once the page listens,
  // as its shortcut button shows: filled with the accent colour, taller than
  // anything else of that colour on the page (the chosen tab, "Verstanden").
  // A modifier pressed before the page listens is missing from what it stores.
  constexpr std::uint32_t kLightAccent = 0xD4430F;
  ASSERT_TRUE(screen_until([](const std::string& screen) { return test::has_block_of_colour(screen, kLightAccent, 8, 44); },
                           60s))
      << "die Seite wartet nicht auf ein neues Kürzel";
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "shortcut-listening.png"));
  const auto stored_hotkey = [&] {
    const auto settings = nlohmann::json::parse(read_file(data() / "settings.json"), nullptr, false);
    return settings.is_object() ? settings.value("hotkey", "") : "";
  };
  ASSERT_TRUE(x_->key("super+shift+k"));
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (stored_hotkey() == "Alt+Space" && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(200ms);
  ASSERT_EQ(stored_hotkey(), "Shift+Super+KeyK");

  // In another program Shift+K types a K; Super+Shift+K starts and ends a
  // dictation and types nothing of its own.
  const fs::path typed = home_.path() / "getippt.txt";
  auto target_program = start_paste_target_in_front(typed, "", home_.path() / "tasten.txt");
  ASSERT_TRUE(target_program) << "das Zielfenster erscheint nicht";
  ASSERT_TRUE(x_->key("shift+k"));
  EXPECT_EQ(file_once_it_holds(typed, "K"), "K") << "Umschalt+K erreicht das Fenster nicht";

  ASSERT_TRUE(x_->key("super+shift+k"));
  EXPECT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "Super+Umschalt+K startet kein Diktat";
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(x_->key("super+shift+k"));
  EXPECT_EQ(file_once_it_holds(typed, "diktiert"), "KMit Super diktiert.");
  EXPECT_EQ(server_.count("POST", test::kDictatePath), 1u);
  target_program->kill(15);
}

// Dictating one sentence after another, the person keeps holding the
// shortcut's modifiers while the text arrives. The paste leaves them held,
// so the key alone starts the next dictation, and the window in front sees
// Ctrl+V alone, without the Alt held.
TEST_F(DesktopTest, AShortcutHeldThroughAPasteStartsTheNextDictation) {
  fake_.set_dictation({.text = "Erster Satz."});
  start_program();
  // Said once set-up is through, the shortcut registered.
  ASSERT_TRUE(program_says("Kein Plappino-Symbol in der Leiste", 120s)) << program_->err();
  const fs::path typed = home_.path() / "getippt.txt";
  const fs::path keys = home_.path() / "tasten.txt";
  auto target_program = start_paste_target_in_front(typed, "", keys);
  ASSERT_TRUE(target_program.has_value()) << "das Zielfenster erscheint nicht";

  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  ASSERT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(x_->run({"xdotool", "keydown", "ctrl+alt"}));
  // Pressed as the person does, the held modifiers left as they are.
  const auto press_d = [&] { return x_->run({"xdotool", "key", "d"}).has_value(); };
  ASSERT_TRUE(press_d());
  EXPECT_EQ(file_once_it_holds(typed, "Satz"), "Erster Satz.") << "der Text kommt nicht an";
  ASSERT_TRUE(window_hides("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste geht nicht weg";

  ASSERT_TRUE(press_d());
  EXPECT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "Strg+Alt, durch das Einfügen gehalten, und D starten kein Diktat";
  ASSERT_TRUE(x_->run({"xdotool", "keyup", "ctrl+alt"}));
  EXPECT_EQ(read_file(keys), "ctrl+v\n") << "nur das Einfügen erreicht das Fenster, ohne die gehaltene Alt-Taste";
  target_program->kill(15);
}

TEST_F(DesktopTest, InATerminalTheRunningCommandGoesOnAndTheDictationArrives) {
  fake_.set_dictation({.text = "Im Terminal diktiert: Grüße."});
  start_program();
  ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());

  // The command in front reads what arrives, as it arrives, for as long as
  // it runs: a copy key (Ctrl+C) would end it, an undo key (Ctrl+Z) stop it.
  const fs::path typed = home_.path() / "terminal.txt";
  const fs::path pid_file = home_.path() / "terminal.pid";
  SpawnOptions terminal;
  terminal.argv = {"xterm", "-fa", "Monospace", "-T", "Terminal", "-e", "sh", "-c",
                   "echo $$ > '" + pid_file.string() + "'; stty -icanon; exec cat > '" + typed.string() + "'"};
  terminal.env = {x_->display_env(), "HOME=" + home_.path().string(), "LANG=C.UTF-8",
                  "PATH=" + std::string(std::getenv("PATH"))};
  auto terminal_program = Child::start(terminal);
  ASSERT_TRUE(terminal_program.has_value()) << terminal_program.error();
  ASSERT_TRUE(window_shows("Terminal", 60s)) << "das Terminal erscheint nicht";
  ASSERT_TRUE(x_->run({"xdotool", "search", "--name", "^Terminal$", "windowactivate", "--sync"}));
  std::string pid;
  for (int i = 0; i < 150 && pid.empty(); ++i) {
    std::this_thread::sleep_for(200ms);
    pid = read_file(pid_file);
  }
  ASSERT_FALSE(pid.empty()) << "die Shell im Terminal startet nicht";
  pid.erase(pid.find_last_not_of("\n") + 1);
  ASSERT_TRUE(x_->run({"sh", "-c", "printf vorher | xclip -selection clipboard"}));
  // What the person selected last, held by a program that takes a second
  // to hand it over, as one does on a busy machine.
  const auto selected = start_clipboard_owner(CLIPBOARD_OWNER_EXECUTABLE, {"slow", "1"},
                                              {"CLIPBOARD_OWNER_SELECTION=PRIMARY"});
  ASSERT_TRUE(selected) << "das Ausgewählte hat keinen Besitzer";

  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  EXPECT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
  std::this_thread::sleep_for(2500ms);
  ASSERT_TRUE(x_->key("ctrl+alt+d"));

  EXPECT_EQ(file_once_it_holds(typed, "Grüße"), "Im Terminal diktiert: Grüße.");
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "terminal.png"));
  // Still running, neither ended nor stopped.
  const std::string stat = read_file("/proc/" + pid + "/stat");
  const auto state_at = stat.rfind(") ");
  ASSERT_NE(state_at, std::string::npos) << "der Befehl im Terminal läuft nicht mehr";
  EXPECT_EQ(stat.substr(state_at + 2, 1), "S") << stat;
  EXPECT_TRUE(clipboard_becomes("vorher", 30s)) << x_->run({"xclip", "-selection", "clipboard", "-o"}).value_or("");
  EXPECT_TRUE(selection_becomes("Inhalt des Besitzers", 30s)) << x_->run({"xclip", "-selection", "primary", "-o"}).value_or("");
  // Both were given back by the program; once it has ended its keeper
  // serves them.
  program_->kill(15);
  ASSERT_TRUE(program_->wait_for(60s)) << "das Programm endet nicht";
  EXPECT_TRUE(clipboard_becomes("vorher", 30s)) << x_->run({"xclip", "-selection", "clipboard", "-o"}).value_or("");
  EXPECT_TRUE(selection_becomes("Inhalt des Besitzers", 30s)) << x_->run({"xclip", "-selection", "primary", "-o"}).value_or("");
  terminal_program->kill(15);
}

TEST_F(DesktopTest, AFileDictationWithEinfuegenPastesIntoTheWindowInFront) {
  fake_.set_dictation({.text = "Aus der Datei eingefügt."});
  const fs::path typed = home_.path() / "getippt.txt";
  const fs::path keys = home_.path() / "tasten.txt";
  auto target_program = start_paste_target_in_front(typed, "", keys);
  ASSERT_TRUE(target_program.has_value()) << "das Zielfenster erscheint nicht";
  ASSERT_TRUE(x_->run({"sh", "-c", "printf vorher | xclip -selection clipboard"}));

  const auto run = paste_a_file_dictation();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status.code, 0) << run->err;
  EXPECT_EQ(run->out, "Aus der Datei eingefügt.\n") << run->err;
  EXPECT_EQ(run->err.find("einfügen:"), std::string::npos) << run->err;
  EXPECT_TRUE(file_becomes(typed, "Aus der Datei eingefügt.", 30s)) << read_file(typed);
  EXPECT_EQ(read_file(keys), "ctrl+v\n");
  // The command has ended; the clipboard it gave back stays.
  EXPECT_TRUE(clipboard_becomes("vorher", 30s)) << x_->run({"xclip", "-selection", "clipboard", "-o"}).value_or("");
  target_program->kill(15);
}

TEST_F(DesktopTest, AfterAFileDictationTheClipboardAndTheSelectionReadAsBefore) {
  fake_.set_dictation({.text = "Ins Fenster eingefügt."});
  const fs::path typed = home_.path() / "getippt.txt";
  auto target_program = start_paste_target_in_front(typed, "", home_.path() / "tasten.txt");
  ASSERT_TRUE(target_program.has_value()) << "das Zielfenster erscheint nicht";
  ASSERT_TRUE(x_->run({"sh", "-c", "printf XTERMKLIPP | xclip -selection clipboard"}));
  ASSERT_TRUE(x_->run({"sh", "-c", "printf PRIMSEL | xclip -selection primary"}));

  const auto run = paste_a_file_dictation();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->status.code, 0) << run->err;
  EXPECT_TRUE(file_becomes(typed, "Ins Fenster eingefügt.", 30s)) << read_file(typed);
  // The command has ended: the clipboard it gave back is served by its
  // keeper, the selection a window without Shift+Insert never needed stays.
  EXPECT_TRUE(clipboard_becomes("XTERMKLIPP", 30s)) << x_->run({"xclip", "-selection", "clipboard", "-o"}).value_or("");
  EXPECT_TRUE(selection_becomes("PRIMSEL", 30s)) << x_->run({"xclip", "-selection", "primary", "-o"}).value_or("");
  target_program->kill(15);
}

// The person copies a dictation's text in the program's own window, where
// the page's copy is the toolkit's and not one the program serves itself,
// and then dictates into another program: the copy is on the clipboard
// again afterwards, every form byte for byte.
TEST_F(DesktopTest, ACopyFromTheMainWindowIsOnTheClipboardAfterADictation) {
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  const std::string first = "Probediktat von 3,5 Sekunden.";
  fake_.set_dictation({.text = first});
  start_program();
  const auto item = host.wait_for_item(120s);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";

  // A first dictation, so that the history has an entry to copy from.
  const fs::path typed = home_.path() / "getippt.txt";
  auto target_program = start_paste_target_in_front(typed, "", home_.path() / "tasten.txt");
  ASSERT_TRUE(target_program.has_value()) << "das Zielfenster erscheint nicht";
  const auto dictate = [&] {
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    ASSERT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
  };
  ASSERT_NO_FATAL_FAILURE(dictate());
  ASSERT_TRUE(file_becomes(typed, first, 120s)) << read_file(typed);
  ASSERT_EQ(history_once_it_holds(1).size(), 1u) << "das Diktat steht nicht im Verlauf";

  // Something else on the clipboard, so that only the copy brings the
  // entry's text there.
  ASSERT_TRUE(x_->run({"sh", "-c", "printf vorher | xclip -selection clipboard"}));
  ASSERT_TRUE(clipboard_becomes("vorher", 30s));

  // The tray's "Verlauf …" shows the main window on the history, the
  // newest dictation in view.
  ASSERT_TRUE(host.click(*item, "Verlauf …"));
  ASSERT_TRUE(window_shows("Plappino", 60s)) << "das Hauptfenster erscheint nicht";
  ASSERT_TRUE(x_->run({"xdotool", "search", "--onlyvisible", "--name", "^Plappino$", "windowactivate", "--sync"}));

  // The forms the clipboard offers that carry its contents.
  const auto offered = [&] {
    std::vector<std::string> forms;
    std::istringstream names(x_->run({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}).value_or(""));
    for (std::string name; std::getline(names, name);)
      if (name != "TARGETS" && name != "TIMESTAMP" && name != "MULTIPLE" && name != "SAVE_TARGETS") forms.push_back(name);
    std::sort(forms.begin(), forms.end());
    return forms;
  };
  const auto read_form = [&](const std::string& form) {
    return x_->run({"xclip", "-selection", "clipboard", "-o", "-t", form}).value_or("(nichts)");
  };
  // Where the entry's text is on the screen: the lowest line in the page's
  // text colour that lies in a card (the times and buttons beside it are
  // muted, the footer's links below lie on the ground). Until the page has
  // drawn the entry that is another line, which takes no selection.
  const auto entry_on_screen = [&]() -> std::optional<test::Pixel> {
    const auto geometry = x_->run(
        {"xdotool", "search", "--onlyvisible", "--name", "^Plappino$", "getwindowgeometry", "--shell"});
    if (!geometry || geometry->find("HEIGHT=") == std::string::npos) return std::nullopt;
    const auto number = [&](const std::string& key) {
      return std::stoi(geometry->substr(geometry->find(key + "=") + key.size() + 1));
    };
    const int x = number("X"), y = number("Y"), width = number("WIDTH"), height = number("HEIGHT");
    const auto screen = x_->still_screen_ppm(10s);
    if (!screen) return std::nullopt;
    // The leftmost text pixel of each row of the window that has one.
    std::map<int, int> left_of_row;
    for (const auto& p : test::places_of_colour(*screen, 0x16120E))
      if (p.x >= x && p.x < x + width && p.y >= y && p.y < y + height) {
        const auto row = left_of_row.try_emplace(p.y, p.x).first;
        row->second = std::min(row->second, p.x);
      }
    // Lines from the bottom up: rows of text a few rows apart at most.
    for (auto row = left_of_row.rbegin(); row != left_of_row.rend();) {
      const int bottom = row->first;
      int top = bottom;
      int left = row->second;
      for (; row != left_of_row.rend() && row->first >= top - 4; ++row) {
        top = row->first;
        left = std::min(left, row->second);
      }
      const int middle = (top + bottom) / 2;
      const auto beside = test::pixels_within(*screen, {left - 6, middle}, 1, 1);
      if (!beside.empty() && beside.front() == 0xFFFFFF) return test::Pixel{left + 4, middle};
    }
    return std::nullopt;
  };
  // The entry's text selected with a triple-click and copied with Ctrl+C,
  // as the person does it.
  std::vector<std::string> forms;
  ASSERT_TRUE(test_support::eventually(
      [&] {
        const auto entry = entry_on_screen();
        if (!entry || !x_->run({"xdotool", "mousemove", std::to_string(entry->x), std::to_string(entry->y), "click",
                                "--repeat", "3", "--delay", "100", "1"}) ||
            !x_->key("ctrl+c"))
          return false;
        forms = offered();
        return read_form("UTF8_STRING") == first;
      },
      120s))
      << "der Text des Diktats lässt sich nicht kopieren: " << read_form("UTF8_STRING");
  // The page's markup beside the text: the copy is the page's, not one the
  // program served of its own.
  ASSERT_NE(std::find(forms.begin(), forms.end(), "text/html"), forms.end());
  const std::string html = read_form("text/html");
  EXPECT_NE(html.find("class=\"entry-text\""), std::string::npos) << html;
  EXPECT_NE(html.find(first), std::string::npos) << html;
  std::vector<std::pair<std::string, std::string>> copied;
  for (const auto& form : forms) copied.emplace_back(form, read_form(form));

  // The second dictation, into the test's window.
  const std::string second = "Nach der Kopie diktiert.";
  fake_.set_dictation({.text = second});
  ASSERT_TRUE(x_->run({"xdotool", "search", "--name", "^Zielfenster$", "windowactivate", "--sync"}));
  ASSERT_NO_FATAL_FAILURE(dictate());
  ASSERT_TRUE(file_becomes(typed, first + second, 120s)) << read_file(typed);
  for (const auto& [form, bytes] : copied)
    EXPECT_TRUE(clipboard_becomes(bytes, 30s, form)) << form << ": " << read_form(form);
  EXPECT_EQ(offered(), forms);
  target_program->kill(15);
}

// An owner that answers no request at all, as a stopped program does, and
// one that names its forms and sends none: the text is pasted, what the
// clipboard held is said to be lost, and the command does not wait on an
// owner that sent nothing (how long it took is said).
TEST_F(DesktopTest, AFileDictationPastesWhileTheClipboardsOwnerStaysSilent) {
  fake_.set_dictation({.text = "Trotz stummer Ablage eingefügt."});
  const fs::path typed = home_.path() / "getippt.txt";
  auto target_program = start_paste_target_in_front(typed, "", home_.path() / "tasten.txt");
  ASSERT_TRUE(target_program.has_value()) << "das Zielfenster erscheint nicht";
  struct Case {
    std::vector<std::string> owner;
    // What the owner was asked for.
    std::string asked;
  };
  const Case cases[] = {
      {{"silent"}, "owner\n"},
      {{"many", "3", "unanswered"}, ""},
  };
  std::string figures;
  // The window keeps what it was given: each text after the one before.
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner.front());
    expected += "Trotz stummer Ablage eingefügt.";
    auto owner = start_clipboard_owner(CLIPBOARD_OWNER_EXECUTABLE, c.owner);
    ASSERT_TRUE(owner.has_value()) << "der stumme Besitzer der Zwischenablage startet nicht";

    const auto started = std::chrono::steady_clock::now();
    const auto since_start = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    };
    auto running = std::async(std::launch::async, [&] { return paste_a_file_dictation(); });
    EXPECT_TRUE(file_becomes(typed, expected, 120s)) << read_file(typed);
    const auto typed_after = since_start();
    const auto run = running.get();
    const auto ended_after = since_start();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status.code, 0) << run->err;
    EXPECT_EQ(run->out, "Trotz stummer Ablage eingefügt.\n") << run->err;
    // The paste went; only what the clipboard held is said to be lost.
    EXPECT_EQ(run->err.find("einfügen: ging nicht"), std::string::npos) << run->err;
    EXPECT_NE(run->err.find("einfügen: Die vorige Zwischenablage konnte nicht behalten werden."), std::string::npos)
        << run->err;
    figures += " " + c.owner.front() + ": Text nach " + std::to_string(typed_after.count()) + " ms, Ende nach " +
               std::to_string(ended_after.count()) + " ms;";
    owner->kill(15);
    owner->wait();
    // The silent one never answered a thing, not even which forms it offers.
    if (!c.asked.empty()) {
      EXPECT_EQ(owner->out(), c.asked);
    }
  }
  std::cout << "Dateidiktat:" << figures << "\n";
  target_program->kill(15);
}

TEST_F(DesktopTest, ADictationKeepsALargeImageOnTheClipboardAsPng) {
  fake_.set_dictation({.text = "Bild bleibt."});
  start_program();
  ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());
  const fs::path typed = home_.path() / "getippt.txt";
  auto target_program = start_paste_target_in_front(typed, "", home_.path() / "tasten.txt");
  ASSERT_TRUE(target_program.has_value()) << "das Zielfenster erscheint nicht";

  // A camera photograph copied in a GTK program (every image format it can
  // write, each encoded on request), and a PNG of 20 MB put there by xclip.
  const fs::path png = home_.path() / "gross.png";
  ASSERT_TRUE(x_->run({"sh", "-c", "head -c 20000000 /dev/urandom | rawtopgm 4000 5000 | pnmtopng -compression 0 > '" +
                                       png.string() + "'"}));
  struct Copy {
    const char* name;
    std::function<std::optional<Child>()> copy;
  };
  std::optional<Child> image_owner;
  const Copy copies[] = {
      {"GTK, 4000×3000",
       [&]() -> std::optional<Child> { return start_clipboard_owner(IMAGE_OWNER_EXECUTABLE, {"4000", "3000"}); }},
      {"xclip, 20 MB",
       [&]() -> std::optional<Child> {
         if (!x_->run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", png.string()})) return std::nullopt;
         return std::optional<Child>();
       }},
  };
  std::string expected;
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy.name);
    image_owner = copy.copy();
    // The image as the clipboard gives it before the dictation.
    const auto read_png = [&] { return x_->run({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"}).value_or(""); };
    std::string before;
    ASSERT_TRUE(test_support::eventually([&] { return (before = read_png()).starts_with("\x89PNG"); }, 60s));
    // How long the owner takes to hand the image over: no reader has it
    // sooner, and a loaded machine encodes and copies slower.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(read_png(), before);
    const auto handing_over = std::chrono::steady_clock::now() - asked;

    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    EXPECT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
    // A dictation of a few seconds: time enough to read the image ahead.
    std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(6s, handing_over));
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    expected += "Bild bleibt.";
    EXPECT_EQ(file_once_it_holds(typed, expected), expected);
    EXPECT_TRUE(clipboard_becomes(before, 60s, "image/png"))
        << "das Bild ist nicht mehr in der Zwischenablage (das Lesen des Bildes dauerte vorher "
        << std::chrono::duration_cast<std::chrono::milliseconds>(handing_over).count() << " ms)";
    if (image_owner) image_owner->kill(15);
  }
  target_program->kill(15);
}

// The window in front when the text arrives may be the terminal the
// command was typed in. While a command runs there, a shell takes pasted
// text as typed ahead and runs its lines once the command ends: the text
// goes to no terminal; this one shows it on standard output already.
TEST_F(DesktopTest, AFileDictationWithEinfuegenTypesNothingIntoItsOwnTerminal) {
  fake_.set_dictation({.text = "Probediktat von 3,0 Sekunden."});
  std::vector<float> tone(48000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
  const auto wav = audio::encode_wav(tone);
  const fs::path file = home_.path() / "diktat.wav";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                              static_cast<std::streamsize>(wav.size()));
  const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };

  struct Case {
    const char* name;
    // What the shell in the terminal does before it reads what waits in
    // its input; `dictate` runs the command and notes its exit code.
    std::string shell_runs;
    bool test_runs = false;
    std::string_view said;
  };
  const fs::path dictate = home_.path() / "diktiere.sh";
  const fs::path code = home_.path() / "code";
  const std::string until_done = "until [ -e " + quoted(code) + " ]; do sleep 0.1; done";
  const Case cases[] = {
      {"typed in the terminal", "sh " + quoted(dictate), false, "dieses Terminal"},
      // Its parent gone, it still reads the terminal's device.
      {"detached from the shell", "setsid -f sh " + quoted(dictate) + "; " + until_done, false, "dieses Terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = home_.path() / "out";
    const fs::path err = home_.path() / "err";
    const fs::path go = home_.path() / "los";
    const fs::path waiting = home_.path() / "wartet";
    const fs::path read = home_.path() / "gelesen";
    for (const fs::path& stale : {out, err, go, waiting, read, code}) fs::remove(stale);
    std::ofstream(dictate) << quoted(PLAPPINO_EXECUTABLE) << " --datei " << quoted(file) << " --einfuegen > "
                           << quoted(out) << " 2> " << quoted(err) << "\necho $? > " << quoted(code) << ".neu && mv "
                           << quoted(code) << ".neu " << quoted(code) << "\n";

    SpawnOptions terminal;
    terminal.argv = {"xterm", "-fa", "Monospace", "-T", "Terminal", "-e", "sh", "-c",
                     "until [ -e " + quoted(go) + " ]; do sleep 0.1; done; " + c.shell_runs +
                         "; stty -icanon min 0 time 20; cat > " + quoted(waiting) + "; touch " + quoted(read)};
    terminal.env = program_env();
    auto terminal_program = Child::start(terminal);
    ASSERT_TRUE(terminal_program.has_value()) << terminal_program.error();
    ASSERT_TRUE(window_shows("Terminal", 60s)) << "das Terminal erscheint nicht";
    ASSERT_TRUE(x_->run({"xdotool", "search", "--name", "^Terminal$", "windowactivate", "--sync"}));
    std::ofstream(go).close();
    if (c.test_runs) {
      SpawnOptions options;
      options.argv = {"sh", dictate.string()};
      options.env = program_env();
      ASSERT_TRUE(run_process(options, 180s).has_value());
    }
    for (int i = 0; i < 900 && !fs::exists(read); ++i) std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(fs::exists(read)) << "die Shell im Terminal liest nicht weiter";

    EXPECT_EQ(read_file(waiting), "") << "im Terminal wartet Text als Eingabe";
    EXPECT_EQ(read_file(code), "0\n") << read_file(err);
    EXPECT_EQ(read_file(out), "Probediktat von 3,0 Sekunden.\n") << read_file(err);
    EXPECT_NE(read_file(err).find("einfügen: das Fenster vorn ist " + std::string(c.said) +
                                  "; der Text steht nur hier\n"),
              std::string::npos)
        << read_file(err);
    terminal_program->kill(15);
    (void)terminal_program->wait_for(30s);
    ASSERT_TRUE(window_hides("Terminal", 30s));
  }
}

// Another terminal in front, or a window that may be one, gets no key
// either: the text waits on the clipboard for the person to paste it where
// they want. A terminal is known by its class, or by the terminal device
// whose other side it holds; a window that tells no process could be one.
TEST_F(DesktopTest, AFileDictationLeavesItsTextOnTheClipboardBeforeAnotherTerminal) {
  fake_.set_dictation({.text = "Nicht eingetippt."});
  const fs::path typed = home_.path() / "getippt.txt";
  const fs::path keys = home_.path() / "tasten.txt";
  struct Case {
    const char* name;
    std::function<std::optional<Child>()> start_in_front;
    std::string said;
    const char* keys_seen;  // by the window, where it notes them
  };
  const Case cases[] = {
      {"xterm", [&] { return start_terminal_in_front(typed); }, "das Fenster vorn ist ein Terminal", ""},
      {"a terminal of a class of its own", [&] { return start_paste_target_in_front(typed, "", keys, true); },
       "das Fenster vorn ist ein Terminal", "x\n"},
      {"a window that tells no process",
       [&]() -> std::optional<Child> {
         auto target = start_paste_target_in_front(typed, "", keys);
         if (!target || !x_->run({"xprop", "-id", visible_window("Zielfenster"), "-remove", "_NET_WM_PID"}))
           return std::nullopt;
         return target;
       },
       "vom Fenster vorn ist nicht bekannt, ob es ein Terminal ist", "x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& stale : {typed, keys}) fs::remove(stale);
    auto window = c.start_in_front();
    ASSERT_TRUE(window.has_value()) << "das Fenster erscheint nicht";
    ASSERT_TRUE(x_->run({"sh", "-c", "printf vorher | xclip -selection clipboard"}));

    const auto run = paste_a_file_dictation();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status.code, 0) << run->err;
    EXPECT_EQ(run->out, "Nicht eingetippt.\n") << run->err;
    EXPECT_NE(run->err.find("einfügen: " + c.said + "; der Text steht hier und in der Zwischenablage\n"),
              std::string::npos)
        << run->err;
    EXPECT_TRUE(clipboard_becomes("Nicht eingetippt.", 30s))
        << x_->run({"xclip", "-selection", "clipboard", "-o"}).value_or("");
    // A key of the test's own, after the run: had the run typed anything,
    // it would have arrived before.
    ASSERT_TRUE(x_->key("x"));
    EXPECT_EQ(file_once_it_holds(typed, "x"), "x");
    EXPECT_EQ(read_file(keys), c.keys_seen);
    window->kill(15);
    (void)window->wait_for(30s);
  }
}

TEST_F(DesktopTest, TheInstalledProgramStartsShowsItsWindowAndEndsCleanly) {
  const fs::path prefix = home_.path() / "opt" / "plappino mit Leerzeichen";
  auto installed = run_process(
      [&] {
        SpawnOptions o;
        o.argv = {"cmake", "--install", PLAPPINO_BUILD_DIR, "--prefix", prefix.string()};
        o.out = Output::capture;
        o.err = Output::capture;
        return o;
      }(),
      120s);
  ASSERT_TRUE(installed.has_value() && installed->status.success()) << (installed ? installed->err : "");
  for (const char* part : {"plappino-install", "bin/plappino", "bin/plappino-desktop.so",
                           "share/icons/hicolor/256x256/apps/plappino.png", "share/applications/plappino.desktop"})
    EXPECT_TRUE(fs::exists(prefix / part)) << part;
  std::ifstream entry(prefix / "share/applications/plappino.desktop");
  const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Exec=\"" + (prefix / "bin/plappino").string() + "\"\n"), std::string::npos) << text;
  // As an update made on another machine leaves it: the program puts its
  // own path back at start.
  std::ofstream(prefix / "share/applications/plappino.desktop", std::ios::trunc)
      << "[Desktop Entry]\nType=Application\nName=Plappino\nExec=\"/home/baumeister/opt/plappino/bin/plappino\"\n";

  // A first start shows the main window.
  fs::remove(data() / "settings.json");
  SpawnOptions options;
  options.argv = {(prefix / "bin/plappino").string()};
  options.env = program_env();
  options.out = Output::capture;
  options.err = Output::capture;
  auto child = Child::start(options);
  ASSERT_TRUE(child.has_value());
  program_ = std::move(*child);
  ASSERT_TRUE(window_shows("Plappino", 60s)) << "das Hauptfenster erscheint nicht";
  std::ifstream refreshed(prefix / "share/applications/plappino.desktop");
  const std::string now((std::istreambuf_iterator<char>(refreshed)), std::istreambuf_iterator<char>());
  EXPECT_NE(now.find("Exec=\"" + (prefix / "bin/plappino").string() + "\"\n"), std::string::npos) << now;
  // The first start of the installed program switches launch at login on:
  // the desktop's autostart entry alone, naming the installed program.
  for (int i = 0; i < 100 && !fs::exists(autostart_entry()); ++i) std::this_thread::sleep_for(200ms);
  std::ifstream autostart(autostart_entry());
  const std::string entry_text((std::istreambuf_iterator<char>(autostart)), std::istreambuf_iterator<char>());
  EXPECT_NE(entry_text.find("Exec=\"" + (prefix / "bin/plappino").string() + "\"\n"), std::string::npos)
      << entry_text;
  EXPECT_FALSE(fs::exists(home_.path() / "Library"));

  // The end of the session, its signal sent again and again while the
  // program ends: it ends on its own, with 0.
  std::optional<ExitStatus> ended;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!ended && std::chrono::steady_clock::now() < until) {
    program_->kill(15);
    ended = program_->wait_for(2ms);
  }
  ASSERT_TRUE(ended.has_value()) << "das Programm endet nicht";
  EXPECT_EQ(ended->signal, std::nullopt) << "durch das Signal beendet";
  EXPECT_EQ(ended->code, 0) << program_->err();
  program_.reset();
}

TEST_F(DesktopTest, OnADarkDesktopTheMainWindowIsDarkAndTheBarStaysDark) {
  // The person's desktop prefers dark, as its settings write it for GTK.
  fs::create_directories(home_.path() / ".config/gtk-3.0");
  std::ofstream(home_.path() / ".config/gtk-3.0/settings.ini") << "[Settings]\ngtk-application-prefer-dark-theme=1\n";
  start_program();
  ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());
  EXPECT_TRUE(screen_shows_ground(kDarkGround, 60s)) << "die Seite folgt dem dunklen Desktop nicht";
  const auto screen = x_->screen_ppm();
  ASSERT_TRUE(screen.has_value());
  EXPECT_LT(test::pixels_of_colour(*screen, kLightGround), kGroundPixels);
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "main-window-dark.png"));

  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  EXPECT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "recording-bar-dark.png"));
}

TEST_F(DesktopTest, TheTrayMenuCarriesTheProgramsItemsAndTheyAct) {
  fake_.set_dictation({.text = "Im Menü beendet."});
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  start_program();
  const auto item = host.wait_for_item(120s);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";
  EXPECT_EQ(host.id(*item), "plappino") << "die Leiste führt das Symbol nicht unter dem Namen des Programms";

  // The menu as a panel draws it: one line per visible entry.
  const auto menu_lines = [&]() -> std::vector<std::string> {
    std::vector<std::string> lines;
    for (const auto& entry : host.menu(*item).value_or(std::vector<test::TrayEntry>{}))
      if (entry.visible) lines.push_back(entry.separator ? "---" : entry.label + (entry.enabled ? "" : " (aus)"));
    return lines;
  };
  const auto menu_has = [&](const std::string& line, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      const auto lines = menu_lines();
      if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
      std::this_thread::sleep_for(250ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  };

  const auto idle = menu_lines();
  ASSERT_EQ(idle.size(), 13u) << "das Menü lässt sich nicht lesen oder hat andere Einträge";
  EXPECT_EQ(idle[0], "Diktieren: Strg+Alt+D (aus)");
  EXPECT_TRUE(idle[1].starts_with("Kontingent") && idle[1].ends_with(" (aus)")) << idle[1];
  EXPECT_EQ(std::vector<std::string>(idle.begin() + 2, idle.end()),
            (std::vector<std::string>{"---", "Meeting aufnehmen", "Aufnahme-Hinweis kopieren", "Meetings …", "---",
                                      "Einstellungen …", "Verlauf …", "---", "Was ist neu …",
                                      "Nach Updates suchen …", "Plappino beenden"}));

  ASSERT_TRUE(host.click(*item, "Einstellungen …"));
  EXPECT_TRUE(window_shows("Plappino", 60s)) << "das Hauptfenster erscheint nicht";

  // While a dictation runs the menu offers its recording items in place of
  // the meeting's; one of them finishes it.
  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  ASSERT_TRUE(menu_has("Diktat beenden", 60s)) << "das Menü zeigt die Aufnahme nicht";
  const auto recording = menu_lines();
  ASSERT_GE(recording.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(recording.begin() + 3, recording.begin() + 6),
            (std::vector<std::string>{"Diktat pausieren", "Diktat beenden", "Diktat verwerfen …"}));
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(host.click(*item, "Diktat beenden"));
  const auto history = history_once_it_holds(1);
  ASSERT_EQ(history.size(), 1u) << "das Diktat endet nicht über das Menü";
  EXPECT_EQ(history[0].text, "Im Menü beendet.");
  EXPECT_TRUE(menu_has("Meeting aufnehmen", 60s)) << "das Menü kehrt nicht zurück";

  ASSERT_TRUE(host.click(*item, "Plappino beenden"));
  const auto ended = program_->wait_for(30s);
  ASSERT_TRUE(ended.has_value()) << "das Programm endet nicht über das Menü";
  EXPECT_EQ(ended->code, 0) << program_->err();
  EXPECT_EQ(program_->err().find("Kein Plappino-Symbol"), std::string::npos) << "die Leiste zeigt das Symbol doch";
  program_.reset();
}

// Openbox alone shows no tray icons: the person learns so, and how to get
// the window back and to end the program without the tray's menu.
TEST_F(DesktopTest, WithoutATrayAreaThePersonIsToldAndCtrlQEnds) {
  start_program();
  EXPECT_TRUE(program_says("Kein Plappino-Symbol in der Leiste", 120s)) << program_->err();
  const auto told = program_->err();
  EXPECT_NE(told.find("noch einmal startest"), std::string::npos) << told;
  EXPECT_NE(told.find("Strg+Q"), std::string::npos) << told;

  ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());
  ASSERT_TRUE(screen_shows_a_page(60s)) << "das Fenster zeigt keine Seite";
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "no-tray-area.png"));
  ASSERT_TRUE(x_->run({"xdotool", "search", "--onlyvisible", "--name", "^Plappino$", "windowactivate", "--sync"}));
  ASSERT_TRUE(x_->key("ctrl+q"));
  const auto ended = program_->wait_for(30s);
  ASSERT_TRUE(ended.has_value()) << "Strg+Q beendet das Programm nicht";
  EXPECT_EQ(ended->code, 0) << program_->err();
  // Said once, however often the window showed.
  const auto first = program_->err().find("Kein Plappino-Symbol");
  EXPECT_EQ(program_->err().find("Kein Plappino-Symbol", first + 1), std::string::npos) << program_->err();
  program_.reset();
}

// A panel with an X11 system tray and no status notifier host (trayer): the
// icon docks in the tray, a click opens its menu, the menu acts, and the
// toolkit has nothing to complain about on the way.
TEST_F(DesktopTest, InAnX11SystemTrayTheIconDocksAndItsMenuActs) {
  const auto until = [](auto holds) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!holds() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(200ms);
    return holds();
  };
  auto panel = test::start_x11_tray_panel(*x_);
  ASSERT_TRUE(panel.has_value()) << panel.error();
  if (!*panel) GTEST_SKIP() << "Keine X11-Symbolleiste für den Test";
  const auto windows_of = [&](const std::string& class_name) {
    const auto found = x_->run({"xdotool", "search", "--onlyvisible", "--classname", "^" + class_name + "$"});
    const std::string ids = found.value_or("");
    return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), '\n'));
  };

  start_program();
  // The program shows no window at this start: the one of its name is the icon.
  ASSERT_TRUE(window_shows("Plappino", 120s)) << "das Symbol erscheint nicht in der Leiste";
  const std::string icon = visible_window("Plappino");
  const std::size_t before = windows_of("plappino");
  ASSERT_TRUE(x_->run({"xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"}));
  ASSERT_TRUE(until([&] { return windows_of("plappino") > before; })) << "das Menü öffnet sich nicht";
  // Its last entry ends the program.
  ASSERT_TRUE(x_->key("Up"));
  ASSERT_TRUE(x_->key("Return"));
  const auto ended = program_->wait_for(30s);
  ASSERT_TRUE(ended.has_value()) << "das Programm endet nicht über das Menü";
  EXPECT_EQ(ended->code, 0) << program_->err();
  EXPECT_EQ(program_->err().find("Gdk-CRITICAL"), std::string::npos) << program_->err();
  EXPECT_EQ(program_->err().find("Gtk-CRITICAL"), std::string::npos) << program_->err();
  EXPECT_EQ(program_->err().find("Kein Plappino-Symbol"), std::string::npos) << "die Leiste zeigt das Symbol doch";
  program_.reset();
}

// Window managers as desktops bring them, each with its focus-stealing
// prevention as it comes: Openbox, GNOME's mutter and Cinnamon's muffin on
// X11.
class WindowManagerTest : public DesktopTest, public ::testing::WithParamInterface<std::vector<std::string>> {
 protected:
  WindowManagerTest() { window_manager_ = GetParam(); }

  void SetUp() override {
    if (!fs::exists("/usr/bin/" + GetParam().front())) GTEST_SKIP() << "Kein " << GetParam().front() << " für den Test";
    DesktopTest::SetUp();
  }

  // Waits until the window of this name is the active one and has X's input focus.
  bool keyboard_goes_to(const std::string& name, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (active_window_name() == name && focused_window_name() == name) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(200ms);
    }
  }

  std::string focused_window_name() { return window_name("getwindowfocus"); }
};

// The tray's menu, drawn by the desktop, passes no time of the click on,
// and the program's own last input (a key in its window) is older than the
// person's work in the terminal: the window asked for comes to the front
// with the keyboard all the same.
TEST_P(WindowManagerTest, TheTrayMenuBringsTheMainWindowToTheFrontWithTheKeyboard) {
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  start_program();
  const auto item = host.wait_for_item(120s);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";

  ASSERT_TRUE(host.click(*item, "Einstellungen …"));
  ASSERT_TRUE(keyboard_goes_to("Plappino", 60s))
      << "das Hauptfenster bekommt die Tastatur nicht: " << active_window_name() << ", " << focused_window_name();
  ASSERT_TRUE(x_->key("shift"));
  ASSERT_TRUE(x_->key("alt+F4"));
  ASSERT_TRUE(window_hides("Plappino", 60s)) << "das Hauptfenster schließt nicht";

  const fs::path typed = home_.path() / "terminal.txt";
  auto terminal = start_terminal_in_front(typed);
  ASSERT_TRUE(terminal.has_value()) << "das Terminal erscheint nicht";
  ASSERT_TRUE(x_->key("a"));
  ASSERT_EQ(file_once_it_holds(typed, "a"), "a") << "das Terminal bekommt die Tastatur nicht";

  ASSERT_TRUE(host.click(*item, "Verlauf …"));
  EXPECT_TRUE(keyboard_goes_to("Plappino", 60s))
      << "aktiv: " << active_window_name() << ", Tastatur: " << focused_window_name();
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / ("history-from-tray-" + GetParam().front() + ".png")));
  terminal->kill(15);
}

INSTANTIATE_TEST_SUITE_P(X11, WindowManagerTest,
                         ::testing::Values(std::vector<std::string>{"openbox"},
                                           std::vector<std::string>{"mutter", "--x11", "--replace", "--sm-disable"},
                                           std::vector<std::string>{"muffin", "--x11", "--replace", "--sm-disable"}),
                         [](const auto& info) { return info.param.front(); });

// The window manager forgets a hidden window's stickiness: the bar asks for
// it again at every showing, and never takes the focus from the window in
// front. A window manager that gives it no focus may mark it as asking for
// attention instead (KWin does so at every showing), and the taskbar would
// call for it: the bar takes the mark back.
TEST_F(DesktopTest, TheBarIsOnEveryWorkspaceAtEveryShowing) {
  fake_.set_dictation({.text = "Erstes Diktat."});
  start_program();
  ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());
  auto target = start_paste_target_in_front(home_.path() / "getippt.txt", "", home_.path() / "tasten.txt");
  ASSERT_TRUE(target) << "das Zielfenster erscheint nicht";

  for (int showing = 1; showing <= 2; ++showing) {
    SCOPED_TRACE("Anzeige " + std::to_string(showing));
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    ASSERT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
    const std::string bar = visible_window("Plappino Aufnahme");
    WindowPlace place;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!(place = place_of(*x_, bar)).every_workspace && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(place.every_workspace) << x_->run({"xprop", "-id", bar}).value_or("");
    EXPECT_TRUE(place.above);
    EXPECT_TRUE(test::attention_mark_taken_back(x_->display(), std::stoul(bar), 30s))
        << x_->run({"xprop", "-id", bar, "_NET_WM_STATE"}).value_or("");
    EXPECT_EQ(active_window_name(), "Zielfenster");
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    const auto history = history_once_it_holds(static_cast<std::size_t>(showing));
    ASSERT_EQ(history.size(), static_cast<std::size_t>(showing)) << "das Diktat kommt nicht an";
    ASSERT_TRUE(window_hides("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste geht nicht weg";
  }
  target->kill(15);
}

// The accent colour: the bar's stop button is the rightmost round button in
// it (the dot left of the text pulses in it), "Ja, löschen" a wide one.
constexpr std::uint32_t kAccent = 0xFF5B23;
// The bar's pill, on the dark palette whatever the desktop's.
constexpr std::uint32_t kBarSurface = 0x191612;

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool holds(test::Pixel p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  bool operator==(const Area&) const = default;
};

// The rightmost button in the accent colour within `area`: its middle and
// its width; none while no such button is drawn whole. The bar's page is
// drawn `zoom` screen pixels to its own pixel (the font DPI's zoom times
// the scale).
struct AccentButton {
  test::Pixel middle;
  int width = 0;
};
std::optional<AccentButton> rightmost_accent_button(const std::string& screen, Area area, double zoom = 1) {
  auto places = test::places_of_colour(screen, kAccent);
  std::erase_if(places, [&](test::Pixel p) { return !area.holds(p); });
  if (places.empty()) return std::nullopt;
  const int right = std::max_element(places.begin(), places.end(), [](auto a, auto b) { return a.x < b.x; })->x;
  int left = right;
  int top = INT32_MAX;
  int bottom = 0;
  // A button is at most 120 pixels wide; the dot lies further left.
  for (const auto& p : places)
    if (p.x > right - 120 * zoom) left = std::min(left, p.x), top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  if (bottom - top < 20 * zoom) return std::nullopt;
  return AccentButton{{(left + right) / 2, (top + bottom) / 2}, right - left + 1};
}

std::uint32_t colour_at(const std::string& screen, test::Pixel p) {
  for (const std::uint32_t candidate : {0x000000u, 0xFFFFFFu})
    for (const auto& place : test::places_of_colour(screen, candidate))
      if (place.x == p.x && place.y == p.y) return candidate;
  return 0x123456;  // neither black nor white
}

// Where an X server has the visible window of this name, asked through
// `run` (the test's own display or a nested one); none while there is none.
std::optional<Area> window_area_by(const std::function<std::optional<std::string>(std::vector<std::string>)>& run,
                                   const std::string& name) {
  const std::optional<std::string> geometry =
      run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$", "getwindowgeometry", "--shell"});
  if (!geometry || geometry->find("WIDTH=") == std::string::npos) return std::nullopt;
  const auto number = [&](const std::string& key) {
    const auto at = geometry->find(key + "=");
    return at == std::string::npos ? 0 : std::stoi(geometry->substr(at + key.size() + 1));
  };
  return Area{number("X"), number("Y"), number("WIDTH"), number("HEIGHT")};
}

std::optional<Area> window_area(const test::XSession& x, const std::string& name) {
  return window_area_by([&](std::vector<std::string> argv) { return x.run(std::move(argv)); }, name);
}

std::optional<Area> window_area(const test::NestedCompositor& nested, const std::string& name) {
  return window_area_by([&](std::vector<std::string> argv) { return nested.run_x(std::move(argv)); }, name);
}

// Where the bar's pill may be drawn when its window is at `window`, or
// is one of a nested display's, around a point of the pill.
Area around(const Area& window) { return {window.x - 200, window.y - 60, window.width + 400, window.height + 120}; }
Area around(test::Pixel p) { return {p.x - 800, p.y - 60, 1600, 120}; }

// The bar's pill as drawn within `near`: the box of its surface with the
// one-pixel border around it; none where no pill is drawn.
std::optional<Area> drawn_pill(const std::string& screen, const Area& near) {
  int left = INT32_MAX;
  int top = INT32_MAX;
  int right = -1;
  int bottom = -1;
  for (const auto& p : test::places_of_colour(screen, kBarSurface)) {
    if (!near.holds(p)) continue;
    left = std::min(left, p.x), top = std::min(top, p.y), right = std::max(right, p.x), bottom = std::max(bottom, p.y);
  }
  if (right < 0) return std::nullopt;
  return Area{left - 1, top - 1, right - left + 3, bottom - top + 3};
}

// What a window keeps around its pill at most: the width of a shadow.
constexpr int kShadowWidth = 8;

// Whether the window holds the whole pill and at most a shadow's width
// beside it on every side.
bool fits_pill(const Area& window, const Area& pill) {
  const int gaps[] = {pill.x - window.x, pill.y - window.y, (window.x + window.width) - (pill.x + pill.width),
                      (window.y + window.height) - (pill.y + pill.height)};
  return std::all_of(std::begin(gaps), std::end(gaps), [](int gap) { return gap >= 0 && gap <= kShadowWidth; });
}

std::string text_of(const Area& a) {
  return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
         std::to_string(a.y);
}

// The screen around the bar's window, read while the window stood still
// there, and the window's place in that part of the screen: a busy machine
// reads such a part in a fraction of the time the whole screen takes, and
// the bar's question stays five seconds only.
struct BarSeen {
  Area window;
  std::string screen;
};
std::optional<BarSeen> bar_standing(const test::XSession& x) {
  const auto before = window_area(x, "Plappino Aufnahme");
  if (!before) return std::nullopt;
  const Area part = around(*before);
  const test::Pixel corner{std::max(0, part.x), std::max(0, part.y)};
  auto screen = x.screen_part_ppm(corner, part.width, part.height);
  const auto after = screen ? window_area(x, "Plappino Aufnahme") : std::nullopt;
  if (!after || !(*after == *before)) return std::nullopt;
  return BarSeen{{after->x - corner.x, after->y - corner.y, after->width, after->height}, std::move(*screen)};
}

// Clicks the bar where `p` was on the screen while its window lay at
// `window`. The bar's page keeps each button at its place in the window,
// and the pointer goes where the window is at the moment of the click.
// While other windows come and go (tooltips), a search now and then
// misses the bar: nothing is clicked then, and it is looked for again.
bool click_in_bar(const test::XSession& x, const Area& window, test::Pixel p) {
  return test_support::eventually(
      [&] {
        return x
            .run({"xdotool", "search", "--onlyvisible", "--name", "^Plappino Aufnahme$", "mousemove", "--window",
                  "%1", std::to_string(p.x - window.x), std::to_string(p.y - window.y), "click", "1"})
            .has_value();
      },
      10s);
}

// Clicks "Löschen", right of the round stop button, where the bar shows it
// now: a question gone by itself, or a late answer that met another button
// meanwhile, moves the buttons within the bar.
bool click_discard(const test::XSession& x, double zoom = 1) {
  return test_support::eventually(
      [&] {
        const auto seen = bar_standing(x);
        const auto pill = seen ? drawn_pill(seen->screen, around(seen->window)) : std::nullopt;
        const auto stop = pill ? rightmost_accent_button(seen->screen, *pill, zoom) : std::nullopt;
        return stop && stop->width <= 40 * zoom &&
               click_in_bar(x, seen->window, {stop->middle.x + static_cast<int>(38 * zoom), stop->middle.y});
      },
      30s);
}

// Asks with "Löschen" and answers the bar's question with "Ja, löschen",
// and tells whether the bar went (`hides`). The question goes by itself
// after five seconds, which a loaded machine may spend before the test
// has seen it: then it is asked again.
bool discard_through_question(const test::XSession& x, const std::function<bool(std::chrono::seconds)>& hides,
                              double zoom = 1) {
  const auto until = std::chrono::steady_clock::now() + 180s;
  for (bool answered = false; std::chrono::steady_clock::now() < until;) {
    // A bar that is not there to ask again went after an answer, later
    // than the wait for it.
    if (!click_discard(x, zoom)) return answered;
    std::optional<BarSeen> seen;
    std::optional<AccentButton> yes;
    const bool asked = test_support::eventually(
        [&] {
          seen = bar_standing(x);
          const auto pill = seen ? drawn_pill(seen->screen, around(seen->window)) : std::nullopt;
          yes = pill ? rightmost_accent_button(seen->screen, *pill, zoom) : std::nullopt;
          return yes && yes->width > 60 * zoom;
        },
        10s);
    if (!asked || !click_in_bar(x, seen->window, yes->middle)) continue;
    answered = true;
    // A loaded machine may take a while over the answer.
    if (hides(30s)) return true;
  }
  return false;
}

// Whether the bar's window stands where the program puts a window of its
// size: centred across the screen. A window manager may take a new size
// before the move that comes with it.
bool centred_across(int screen_width, const Area& window) {
  return std::abs(window.x + window.width / 2 - screen_width / 2) <= 2;
}

// Where the window manager frames the bar (an XWayland one leaves room for
// shadows), the buttons are where the bar's content is, not its frame.
TEST_F(DesktopTest, TheBarsStopButtonTakesItsClickInAFrame) {
  fake_.set_dictation({.text = "Mit der Maus beendet."});
  start_program();
  ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());
  auto target = start_paste_target_in_front(home_.path() / "getippt.txt", "", home_.path() / "tasten.txt");
  ASSERT_TRUE(target) << "das Zielfenster erscheint nicht";
  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  ASSERT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
  // Taken into the frame only once the bar is drawn: a bar taken while the
  // session's manager is still showing it can be left unmapped in between.
  ASSERT_TRUE(screen_until([&](const std::string& screen) { return !test::places_of_colour(screen, kAccent).empty(); },
                           60s))
      << "die Aufnahmeleiste wird nicht gezeichnet";
  const test::WindowFrame frame(x_->display(), std::stoul(visible_window("Plappino Aufnahme")), 32);
  ASSERT_EQ(frame.failure(), "");

  std::optional<AccentButton> stop;
  const auto find_stop = [&] {
    return screen_until(
        [&](const std::string& screen) {
          const auto bar = frame.area();
          stop = rightmost_accent_button(screen, {bar.x, bar.y, bar.width, bar.height});
          return stop.has_value();
        },
        60s);
  };
  const bool found = find_stop();
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "bar-in-frame.png"));
  ASSERT_TRUE(found) << "der Knopf zum Beenden erscheint nicht" << (frame.shown() ? "" : ": die Leiste ist verborgen");

  // Once the page has said where its buttons are, a click straight onto
  // one is the bar's, without the pointer resting there first.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!frame.takes_clicks() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(frame.takes_clicks()) << "die Leiste nimmt nirgends Klicks";
  // The person speaks: a dictation shorter than half a second counts as
  // none. Meanwhile the label may take the kind of field the text goes into,
  // and the pill grows: the stop button is clicked where it is then.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(find_stop()) << "der Knopf zum Beenden bleibt nicht";
  ASSERT_TRUE(x_->run({"xdotool", "mousemove", std::to_string(stop->middle.x), std::to_string(stop->middle.y), "click",
                       "1"}));
  const auto history = history_once_it_holds(1);
  ASSERT_EQ(history.size(), 1u) << "die Aufnahme endet nicht";
  target->kill(15);
}

// The bar takes clicks on its buttons alone from its first showing after a
// start on, and a click beside its pill reaches the window below. No
// compositing manager runs here: the bar is cut to its pill, so the window
// below shows around it instead of a black box.
TEST_F(DesktopTest, TheBarTakesClicksOnItsButtonsAndShowsAndPassesTheRestToTheWindowBelow) {
  UnderTheBar under;
  ASSERT_NO_FATAL_FAILURE(start_with_a_window_under_the_bar(under));
  const auto click = [&](test::Pixel p) {
    return x_->run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}).has_value();
  };

  for (int showing = 1; showing <= 2; ++showing) {
    SCOPED_TRACE("Anzeige " + std::to_string(showing));
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    ASSERT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
    // Once the window has taken the pill's size and place, and takes clicks
    // where the stop button is drawn.
    Area bar;
    std::optional<AccentButton> stop;
    std::string screen;
    const auto takes_clicks_at = [&](test::Pixel p) {
      const auto window = test::shaped_window(x_->display(), "Plappino Aufnahme");
      return window && std::ranges::any_of(window->inputs, [&](const test::ShapedWindow::Box& box) {
               const int x = p.x - window->area.x;
               const int y = p.y - window->area.y;
               return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
             });
    };
    const auto stop_shows = [&] {
      return screen_until(
          [&](const std::string& now) {
            screen = now;
            const auto window = window_area(*x_, "Plappino Aufnahme");
            if (!window) return false;
            bar = *window;
            const auto pill = drawn_pill(now, around(bar));
            return pill && fits_pill(bar, *pill) && centred_across(under.screen_width, bar) &&
                   (stop = rightmost_accent_button(now, bar)).has_value() && takes_clicks_at(stop->middle);
          },
          60s);
    };
    ASSERT_TRUE(stop_shows()) << "der Knopf zum Beenden erscheint nicht";
    // The window's rim beside the pill, and a point 10 pixels beside the pill.
    const test::Pixel margin{bar.x + 1, bar.y + bar.height / 2};
    const test::Pixel beside{bar.x - 6, margin.y};

    if (showing == 1) {
      EXPECT_TRUE(x_->screenshot(screenshot_folder() / "bar-without-compositor.png"));
      // What lies below shows beside the pill as it does beside the bar.
      EXPECT_EQ(colour_at(screen, margin), colour_at(screen, beside)) << "der Rand der Leiste ist nicht durchsichtig";
      EXPECT_NE(colour_at(screen, margin), 0x000000u) << "der Rand der Leiste ist schwarz";
      std::size_t pill = 0;
      for (const auto& p : test::places_of_colour(screen, kBarSurface)) pill += bar.holds(p) ? 1 : 0;
      EXPECT_GT(pill, 5000u) << "die Leiste zeigt keine Pille";

      // Straight beside the pill: the window below takes it.
      const std::size_t before = clicks_in(under.log);
      ASSERT_TRUE(click(beside));
      EXPECT_TRUE(test_support::eventually([&] { return clicks_in(under.log) > before; })) << "der Klick neben die Pille kommt unten nicht an";

      // Straight onto "Löschen", right of the stop button: the bar asks,
      // with a wide "Ja, löschen" where the controls were, which discards.
      ASSERT_TRUE(discard_through_question(
          *x_, [&](std::chrono::seconds limit) { return window_hides("Plappino Aufnahme", limit); }))
          << "die Aufnahme wird nicht verworfen";
      EXPECT_TRUE(store::load_history(data()).empty()) << "die verworfene Aufnahme kommt doch an";
    } else {
      // The person speaks: a dictation shorter than half a second counts as
      // none. Meanwhile the label may change (the kind of field the text
      // goes into, once the program knows it), and the pill's width and its
      // stop button with it: the pointer rests on the stop button where it
      // is then, before it clicks.
      std::this_thread::sleep_for(1500ms);
      ASSERT_TRUE(stop_shows()) << "der Knopf zum Beenden bleibt nicht";
      const std::size_t below_before = clicks_in(under.log);
      ASSERT_TRUE(x_->run({"xdotool", "mousemove", std::to_string(stop->middle.x), std::to_string(stop->middle.y)}));
      ASSERT_TRUE(x_->run({"xdotool", "click", "1"}));
      const auto history = history_once_it_holds(1);
      ASSERT_EQ(history.size(), 1u) << "die Aufnahme endet nicht\nKlicks unten: " << clicks_in(under.log) - below_before
                                    << "\nZeiger: " << x_->run({"xdotool", "getmouselocation"}).value_or("(keine Antwort)")
                                    << "\nFenster:\n" << x_->run({"xwininfo", "-root", "-children"}).value_or("(keine Antwort)");
    }
  }
  under.target->kill(15);
}

// A font DPI other than 96 (Xft.dpi, which Xfce's, MATE's and Cinnamon's
// font settings and KDE's forced font DPI set, times GDK_DPI_SCALE) makes
// the page engine zoom the bar's page; at scale 2 the toolkit doubles what
// it draws once more. KDE runs GTK programs at scale 2 with Xft.dpi 192
// and GDK_DPI_SCALE 0.5, so that their text is not doubled twice.
struct FontDpi {
  const char* name;
  int dpi;
  int scale;
  double dpi_scale;
  // Screen pixels to a pixel of the bar's page.
  double zoom() const { return dpi * dpi_scale / 96 * scale; }
};

void PrintTo(const FontDpi& setting, std::ostream* out) { *out << setting.name; }

class FontDpiBarTest : public DesktopTest, public ::testing::WithParamInterface<FontDpi> {};

// The bar's window holds the whole pill the page draws with its rim, its
// stop and discard buttons take their clicks where they are drawn, and a
// click beside the pill reaches the window below.
TEST_P(FontDpiBarTest, TheBarIsDrawnWholeAndTakesItsClicksWhereItDrawsItsButtons) {
  const FontDpi& setting = GetParam();
  const fs::path resources = home_.path() / "Xresources";
  std::ofstream(resources) << "Xft.dpi: " << setting.dpi << "\n";
  // The toolkit reads it when it opens the display.
  ASSERT_TRUE(x_->run({"xrdb", "-nocpp", "-merge", resources.string()}));
  extra_env_ = {"GDK_SCALE=" + std::to_string(setting.scale), "GDK_DPI_SCALE=" + std::to_string(setting.dpi_scale)};
  UnderTheBar under;
  ASSERT_NO_FATAL_FAILURE(start_with_a_window_under_the_bar(under));
  // Between the window's edge and the pill's surface: the rim of four page
  // pixels and the pill's border of one, less the pixel `drawn_pill` takes
  // for the border.
  const double rim = 5 * setting.zoom() - 1;
  const auto drawn_whole_with_rim = [&](const Area& window, const Area& pill) {
    const int gaps[] = {pill.x - window.x, pill.y - window.y, (window.x + window.width) - (pill.x + pill.width),
                        (window.y + window.height) - (pill.y + pill.height)};
    return std::all_of(std::begin(gaps), std::end(gaps), [&](int gap) { return std::abs(gap - rim) <= 2; });
  };

  for (int showing = 1; showing <= 2; ++showing) {
    SCOPED_TRACE("Anzeige " + std::to_string(showing));
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    ASSERT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
    // Once the window has taken the pill's size and place.
    Area bar;
    std::optional<AccentButton> stop;
    std::string seen = "keine Leiste";
    const auto fits = [&] {
      return screen_until(
          [&](const std::string& now) {
            const auto window = window_area(*x_, "Plappino Aufnahme");
            if (!window) return false;
            bar = *window;
            const auto pill = drawn_pill(now, around(bar));
            seen = "Fenster " + text_of(bar) + ", Pille " + (pill ? text_of(*pill) : "keine");
            stop = pill ? rightmost_accent_button(now, *pill, setting.zoom()) : std::nullopt;
            return pill && drawn_whole_with_rim(bar, *pill) && centred_across(under.screen_width, bar) && stop &&
                   stop->width <= 40 * setting.zoom();
          },
          // A loaded machine may take a while over the first drawing.
          120s);
    };
    const bool fitted = fits();
    if (showing == 1) {
      EXPECT_TRUE(x_->screenshot(screenshot_folder() / ("bar-" + std::string(setting.name) + ".png")));
    }
    ASSERT_TRUE(fitted) << "die Leiste zeigt ihre Pille nicht ganz mit ihrem Rand: " << seen;

    if (showing == 1) {
      // In the window's rim beside the pill: the window below takes it.
      const std::size_t before = clicks_in(under.log);
      ASSERT_TRUE(x_->run({"xdotool", "mousemove", std::to_string(bar.x + 1), std::to_string(bar.y + bar.height / 2),
                           "click", "1"}));
      EXPECT_TRUE(test_support::eventually([&] { return clicks_in(under.log) > before; }))
          << "der Klick neben die Pille kommt unten nicht an";
      ASSERT_TRUE(discard_through_question(
          *x_, [&](std::chrono::seconds limit) { return window_hides("Plappino Aufnahme", limit); }, setting.zoom()))
          << "die Aufnahme wird nicht verworfen";
      EXPECT_TRUE(store::load_history(data()).empty()) << "die verworfene Aufnahme kommt doch an";
    } else {
      // The person speaks: a dictation shorter than half a second counts as
      // none. Meanwhile the label may take the kind of field the text goes
      // into, and the pill grows: the stop button is clicked where it is then.
      std::this_thread::sleep_for(1500ms);
      ASSERT_TRUE(fits()) << "die Leiste bleibt nicht ganz: " << seen;
      ASSERT_TRUE(click_in_bar(*x_, bar, stop->middle));
      const auto history = history_once_it_holds(1);
      ASSERT_EQ(history.size(), 1u) << "die Aufnahme endet nicht";
    }
  }
  under.target->kill(15);
}

INSTANTIATE_TEST_SUITE_P(Settings, FontDpiBarTest,
                         ::testing::Values(FontDpi{"dpi120", 120, 1, 1}, FontDpi{"dpi144", 144, 1, 1},
                                           FontDpi{"scale2_dpi192", 192, 2, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bar's window covers its pill and no more in every state, so that
// nothing of it lies over the windows beside the pill; a notice while a
// meeting records leaves the meeting's buttons in their place. A meeting started
// after a paused dictation was discarded still refuses the dictation
// shortcut with its notice.
TEST_F(DesktopTest, TheBarsWindowFollowsItsPillInEveryState) {
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok());
  fake_.set_dictation({.text = "Wird verworfen."});
  start_program();
  const auto item = host.wait_for_item(120s);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";
  auto target = start_target_under_the_bar(home_.path() / "tasten.txt");
  ASSERT_TRUE(target) << "das Zielfenster erscheint nicht";
  const auto screen_width = screen_size(*x_).value_or(ScreenSize{}).width;
  ASSERT_GT(screen_width, 0) << "das Display nennt seine Größe nicht";

  // The bar once its window holds the pill it draws in the state `shows`
  // tells by the pill and the rightmost accent button in it.
  struct Fit {
    Area window;
    Area pill;
    AccentButton accent;
  };
  std::string seen;  // the last bar measured, for a failure's message
  const auto fitting = [&](std::chrono::seconds limit,
                           const std::function<bool(const Area& pill, const AccentButton& accent)>& shows) {
    std::optional<Fit> fit;
    seen = "keine Leiste";
    screen_until(
        [&](const std::string& screen) {
          const auto window = window_area(*x_, "Plappino Aufnahme");
          const auto pill = window ? drawn_pill(screen, around(*window)) : std::nullopt;
          const auto accent = pill ? rightmost_accent_button(screen, *pill) : std::nullopt;
          if (!pill || !accent) return false;
          seen = "Fenster " + text_of(*window) + ", Pille " + text_of(*pill) + ", rechter Knopf " +
                 std::to_string(accent->width) + " breit";
          if (!shows(*pill, *accent)) return false;
          if (fits_pill(*window, *pill) && centred_across(screen_width, *window)) fit = Fit{*window, *pill, *accent};
          return fit.has_value();
        },
        limit);
    return fit;
  };
  const auto round_stop = [](const Area&, const AccentButton& accent) { return accent.width <= 40; };

  // Pause lies left of the stop button, discard right of it. Pausing a
  // dictation changes its label, and with it the pill's width.
  const auto pause = [&](const Fit& before) {
    std::optional<Fit> after;
    if (click_in_bar(*x_, before.window, {before.accent.middle.x - 38, before.accent.middle.y}))
      after = fitting(60s, [&](const Area& pill, const AccentButton& accent) {
        return accent.width <= 40 && pill.width != before.pill.width;
      });
    return after;
  };

  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  const auto dictation = fitting(60s, round_stop);
  ASSERT_TRUE(dictation) << "Diktat: " << seen;
  const auto paused = pause(*dictation);
  ASSERT_TRUE(paused) << "pausiert: " << seen;
  const auto bar_hides = [&](std::chrono::seconds limit) { return window_hides("Plappino Aufnahme", limit); };
  // The question goes by itself after five seconds, which a loaded machine
  // may spend before the test has measured it: then it is asked again.
  std::optional<Fit> asking;
  for (const auto until = std::chrono::steady_clock::now() + 180s;
       !asking && std::chrono::steady_clock::now() < until && click_discard(*x_);)
    asking = fitting(10s, [](const Area&, const AccentButton& accent) { return accent.width > 60; });
  ASSERT_TRUE(asking) << "„Wirklich löschen?“: " << seen;
  // The question may have gone by itself while it was measured.
  if (!click_in_bar(*x_, asking->window, asking->accent.middle) || !bar_hides(10s)) {
    ASSERT_TRUE(discard_through_question(*x_, bar_hides)) << "die Aufnahme wird nicht verworfen";
  }

  ASSERT_TRUE(menu_shows(host, *item, "Meeting aufnehmen"));
  ASSERT_TRUE(host.click(*item, "Meeting aufnehmen"));
  const auto meeting = fitting(60s, round_stop);
  ASSERT_TRUE(meeting) << "Meeting: " << seen;

  // A notice during the meeting takes the label's room, on two lines where
  // it is long, and leaves the meeting's buttons where they were: pause,
  // measured before the notice, takes clicks there while the notice shows
  // and after it went. Each notice goes after a few seconds: it is asked
  // for again and again while it is measured and clicked.
  const test::Pixel stop_place = meeting->accent.middle;
  const test::Pixel pause_place{stop_place.x - 38, stop_place.y};
  const auto in_place = [&](const AccentButton& accent) {
    return std::abs(accent.middle.x - stop_place.x) <= 1 && std::abs(accent.middle.y - stop_place.y) <= 1;
  };
  const auto with_notice = [&](const Area& pill, const AccentButton& accent) {
    return accent.width <= 40 && pill.height > meeting->pill.height + 4;
  };
  const auto click_at = [&](test::Pixel p) {
    return x_->run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}).has_value();
  };
  {
    // The dictation shortcut during the meeting starts nothing and says why.
    std::jthread pressing([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        (void)x_->key("ctrl+alt+d");
        std::this_thread::sleep_for(1s);
      }
    });
    const auto refused = fitting(60s, with_notice);
    ASSERT_TRUE(refused) << "Diktierkürzel im Meeting: " << seen;
    EXPECT_TRUE(in_place(refused->accent)) << "die Knöpfe rücken für den Hinweis: " << seen;
    ASSERT_TRUE(click_at(pause_place));
    EXPECT_TRUE(menu_shows(host, *item, "Meeting fortsetzen")) << "„Pausieren“ neben dem Hinweis: " << seen << "\n"
                                                                << menu_entries(host, *item);
  }
  const auto notice_gone = fitting(60s, [&](const Area& pill, const AccentButton& accent) {
    return accent.width <= 40 && pill.height == meeting->pill.height;
  });
  ASSERT_TRUE(notice_gone) << "Meeting nach dem Hinweis: " << seen;
  EXPECT_TRUE(in_place(notice_gone->accent)) << "die Knöpfe rücken, als der Hinweis geht: " << seen;
  EXPECT_EQ(notice_gone->pill.width, meeting->pill.width);
  ASSERT_TRUE(click_at(pause_place));
  EXPECT_TRUE(menu_shows(host, *item, "Meeting pausieren")) << "„Fortsetzen“ nach dem Hinweis: " << seen << "\n"
                                                             << menu_entries(host, *item);

  // A notice from the tray: its stop button ends the meeting where it was.
  {
    std::jthread asking_for_notice([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        (void)host.click(*item, "Aufnahme-Hinweis kopieren");
        std::this_thread::sleep_for(1s);
      }
    });
    const auto notice = fitting(60s, with_notice);
    ASSERT_TRUE(notice) << "Hinweis im Meeting: " << seen << "\n" << menu_entries(host, *item);
    EXPECT_TRUE(in_place(notice->accent)) << "die Knöpfe rücken für den Hinweis: " << seen;
    ASSERT_TRUE(click_at(stop_place));
  }
  EXPECT_TRUE(menu_shows(host, *item, "Meeting aufnehmen")) << "der Klick auf „Beenden“ neben dem Hinweis kommt nicht an";
  target->kill(15);
}

// The bar on a screen whose window places the test does not know (weston
// places windows itself): its stop and discard buttons, a point 10 pixels
// left of its pill and its right edge at the stop button's height.
struct BarOnScreen {
  AccentButton stop;
  test::Pixel discard;
  test::Pixel margin;
  test::Pixel right_edge;
};
std::optional<BarOnScreen> bar_on_screen(const std::string& screen) {
  const auto stop = rightmost_accent_button(screen, {0, 0, 1 << 16, 1 << 16});
  if (!stop || stop->width > 40) return std::nullopt;
  int left = INT32_MAX;
  int right = -1;
  for (const auto& p : test::places_of_colour(screen, kBarSurface))
    if (p.y == stop->middle.y) left = std::min(left, p.x), right = std::max(right, p.x);
  if (right < stop->middle.x) return std::nullopt;
  // The pill's border lies left of its leftmost surface pixel.
  return BarOnScreen{
      *stop, {stop->middle.x + 38, stop->middle.y}, {left - 11, stop->middle.y}, {right + 1, stop->middle.y}};
}

// A meeting begun from the tray 0.3 s after the last one was discarded,
// while the notice that says so shows, takes the clicks on its buttons, in
// five rounds: "Löschen" asks, "Nein" takes the question back and the stop
// button ends the meeting; the next meeting is discarded again, and the
// next round's begun 0.3 s after. `bar` reads the bar's window as the X
// server holds it (none while hidden), `offset` is where its display lies
// on `screen`, `begin` starts a meeting from the tray, `stopped` waits
// until none records, and `where` says where a lost click went.
void check_meetings_begun_after_a_discard(const test::XSession& screen,
                                          const std::function<std::optional<test::ShapedWindow>()>& bar,
                                          test::Pixel offset, const std::function<bool()>& begin,
                                          const std::function<bool()>& stopped,
                                          const std::function<std::string()>& where) {
  const auto middle_of = [&](const test::ShapedWindow& window, std::size_t button) {
    const auto& part = window.inputs[button];
    return test::Pixel{offset.x + window.area.x + part.x + part.width / 2,
                       offset.y + window.area.y + part.y + part.height / 2};
  };
  // Whether the compositor shows the window as the X server holds it: its
  // accent button (the meeting's stop, the question's "Ja, löschen") drawn
  // where the window's input shape has it. Until it is drawn, a person sees
  // what showed before, and a click there reaches that.
  const auto drawn = [&](const test::ShapedWindow& window) {
    const bool meeting = window.inputs.size() == 3;
    const test::Pixel accent = middle_of(window, meeting ? 1 : 0);
    const auto rows = screen.screen_part_ppm({0, accent.y - 40}, 1 << 16, 80);
    if (!rows) return false;
    const auto seen = rightmost_accent_button(*rows, {0, 0, 1 << 16, 1 << 16});
    return seen && std::abs(seen->middle.x - accent.x) <= 3 && std::abs(seen->middle.y - 40) <= 3 &&
           (seen->width <= 40) == meeting;
  };
  // The bar once it holds this many buttons, the window as it stands when
  // the screen shows it so (a bar shown before its page measured it moves
  // and shows anew); none when it does not within the time.
  const auto bar_with = [&](std::size_t buttons) -> std::optional<test::ShapedWindow> {
    std::optional<test::ShapedWindow> seen;
    if (!test_support::eventually(
            [&] { return (seen = bar()) && seen->inputs.size() == buttons && drawn(*seen); }, 60s))
      return std::nullopt;
    return seen;
  };
  const auto click = [&](const test::ShapedWindow& window, std::size_t button) {
    const test::Pixel p = middle_of(window, button);
    return screen.run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}).has_value();
  };
  // The meeting's three buttons: pause, stop, discard; the question's two:
  // "Ja, löschen" and "Nein". Empty once discarded, else what went wrong.
  const auto discard = [&]() -> std::string {
    const auto meeting = bar_with(3);
    if (!meeting) return "die Meetingleiste zeigt sich nicht mit drei Knöpfen";
    if (!click(*meeting, 2)) return "xdotool klickt nicht";
    const auto asking = bar_with(2);
    if (!asking) return "der Klick auf „Löschen“ kommt nicht an";
    if (!click(*asking, 0) || !stopped()) return "der Klick auf „Ja, löschen“ kommt nicht an";
    return {};
  };
  ASSERT_EQ(discard(), "") << "beim ersten Meeting\n" << where();
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("Runde " + std::to_string(round));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(begin()) << "das Meeting beginnt nicht";
    const auto meeting = bar_with(3);
    ASSERT_TRUE(meeting) << "die Meetingleiste zeigt sich nicht mit drei Knöpfen\n" << where();
    ASSERT_TRUE(click(*meeting, 2));
    const auto asking = bar_with(2);
    ASSERT_TRUE(asking) << "der Klick auf „Löschen“ kommt nicht an\n" << where();
    ASSERT_TRUE(click(*asking, 1));
    const auto again = bar_with(3);
    ASSERT_TRUE(again) << "der Klick auf „Nein“ kommt nicht an\n" << where();
    ASSERT_TRUE(click(*again, 1));
    ASSERT_TRUE(stopped()) << "der Klick auf „Beenden“ kommt nicht an\n" << where();
    // The tray says so before the bar takes the notice: until then the
    // ended meeting's bar, whose buttons the next click would miss, would
    // pass for the next meeting's.
    ASSERT_TRUE(test_support::eventually(
        [&] {
          const auto seen = bar();
          return (!seen || seen->inputs.size() != 3) && !drawn(*again);
        },
        60s))
        << "die Leiste des beendeten Meetings bleibt";
    ASSERT_TRUE(begin()) << "das Meeting beginnt nicht";
    ASSERT_EQ(discard(), "") << "beim Meeting nach dem beendeten\n" << where();
  }
}

// On each X11 window manager, a meeting begun from the tray 0.3 s after a
// discard takes the clicks on its buttons.
TEST_P(WindowManagerTest, AMeetingBegunRightAfterADiscardTakesItsClicks) {
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok()) << "der Test bekommt den Namen des Symbol-Dienstes nicht";
  start_program();
  const auto item = host.wait_for_item(120s);
  ASSERT_TRUE(item) << "kein Symbol in der Leiste";
  const auto begin = [&] { return choose_in_menu(host, *item, "Meeting aufnehmen"); };
  ASSERT_TRUE(begin()) << "das Meeting beginnt nicht";
  ASSERT_NO_FATAL_FAILURE(check_meetings_begun_after_a_discard(
      *x_, [&] { return test::shaped_window(x_->display(), "Plappino Aufnahme"); }, {0, 0}, begin,
      [&] { return menu_shows(host, *item, "Meeting aufnehmen", 20s); },
      [&] {
        const fs::path picture = screenshot_folder() / ("meeting-bar-" + GetParam().front() + ".png");
        return "Zeiger: " + x_->run({"xdotool", "getmouselocation"}).value_or("(keine Antwort)") + "Fenster:\n" +
               x_->run({"xwininfo", "-root", "-children"}).value_or("(keine Antwort)") + "Bild: " +
               (x_->screenshot(picture) ? picture.string() : "(keines)");
      }));
}

// Weston nested in the test's X display routes the pointer xdotool moves
// there: the meeting bar's stop and discard take their clicks at its first
// and later showings (a compositor may route by the input shape a window
// had when it first showed, or stop giving clicks to one whose shape was
// once empty), and a click beside its pill reaches the window below; the
// bar an X11 window of XWayland, or a Wayland window where X11 is off.
class NestedWaylandTest : public DesktopTest {
 protected:
  // The compositor the bar shows on, while it runs.
  const test::NestedCompositor* nested_ = nullptr;
  // The program's tray item, and the window below the bar that writes
  // each click it takes to `below_log_`.
  std::optional<test::TrayItem> item_;
  std::optional<Child> below_;
  fs::path below_log_;

  // The program on `nested`, its tray item at `host`, and a maximized
  // window below where its bar shows (a native Wayland window, or with
  // `x11_below` one of XWayland).
  void start_program_over_window(test::TrayHost& host, const test::NestedCompositor& nested, bool x11_below) {
    nested_ = &nested;
    ASSERT_TRUE(host.ok());
    start_program();
    item_ = host.wait_for_item(120s);
    ASSERT_TRUE(item_.has_value()) << "das Programm meldet kein Symbol an";
    below_log_ = home_.path() / "klicks.txt";
    below_ = start_maximized_target(nested, below_log_, x11_below);
    ASSERT_TRUE(below_) << "das Fenster unter der Leiste erscheint nicht";
  }

  // Clicks at this place of the screen, with the pointer put there first
  // and left to rest, or straight. The pointer arrives as a person's does,
  // by more than one move, the last one a pixel long: where a single jump
  // leads from one X window straight onto another, sway's XWayland hands a
  // press that follows at once to no window, until XWayland has taken the
  // jump and the pointer moved again inside the window.
  bool click(test::Pixel p, bool rest_first) {
    const std::string x = std::to_string(p.x);
    const std::string y = std::to_string(p.y);
    const auto x_pointer = [&] {
      return nested_ && !nested_->x_display().empty() ? nested_->run_x({"xdotool", "getmouselocation"}).value_or("")
                                                      : std::string();
    };
    const std::string before = x_pointer();
    if (!x_->run({"xdotool", "mousemove", std::to_string(p.x + 1), y})) return false;
    // Where it lands on no X window, XWayland's pointer may stay put.
    if (!before.empty()) test_support::eventually([&] { return x_pointer() != before; }, 5s);
    if (rest_first && !x_->run({"xdotool", "mousemove", x, y})) return false;
    return x_->run({"xdotool", "mousemove", x, y, "click", "1"}).has_value();
  }

  // The bar on the screen once its window, where it is one of XWayland's,
  // has taken its pill's size and the place for that size: before that a
  // click may meet the spot the pill is leaving. The nested display lies
  // somewhere on the test's screen: sizes compare, and the place is the
  // nested display's own.
  std::optional<BarOnScreen> settled_bar(const std::string& screen) {
    auto bar = bar_on_screen(screen);
    bar_seen_ = bar ? "Stopp bei " + std::to_string(bar->stop.middle.x) + "," + std::to_string(bar->stop.middle.y)
                    : "kein Stoppknopf";
    if (!bar || nested_->x_display().empty()) return bar;
    const auto window = window_area(*nested_, "Plappino Aufnahme");
    const auto pill = drawn_pill(screen, around(bar->stop.middle));
    const auto nested_screen = screen_size(*nested_);
    bar_seen_ += ", Fenster " + (window ? text_of(*window) : "keins") + ", Pille " + (pill ? text_of(*pill) : "keine") +
                 ", Bildschirm " + (nested_screen ? std::to_string(nested_screen->width) : "?");
    if (!window || !pill || !nested_screen || !centred_across(nested_screen->width, *window)) return std::nullopt;
    const int gaps[] = {window->width - pill->width, window->height - pill->height};
    if (!std::all_of(std::begin(gaps), std::end(gaps), [](int gap) { return gap >= 0 && gap <= 2 * kShadowWidth; }))
      return std::nullopt;
    return bar;
  }

  // What `settled_bar` saw last, for a failure's message.
  std::string bar_seen_ = "nichts";

  // Every meeting so far has its minutes: the notice that says so takes
  // the bar for a moment, and would take the clicks meant for the next
  // meeting's buttons.
  bool meetings_have_minutes() {
    return test_support::eventually([&] {
      std::error_code error;
      for (const auto& entry : fs::recursive_directory_iterator(data() / "recordings", error))
        if (entry.path().filename() == "meta.json" &&
            nlohmann::json::parse(read_file(entry.path()), nullptr, false).value("state", "") != "done")
          return false;
      return true;
    });
  }

  // Starts a meeting from the tray and waits for its bar.
  std::optional<BarOnScreen> start_meeting(test::TrayHost& host, const test::TrayItem& item) {
    if (!choose_in_menu(host, item, "Meeting aufnehmen")) return std::nullopt;
    std::optional<BarOnScreen> bar;
    screen_until(
        [&](const std::string& screen) {
          bar = settled_bar(screen);
          if (bar) screen_with_bar_ = screen;
          return bar.has_value();
        },
        60s);
    return bar;
  }

  // The screen the last meeting's bar was found on, kept for a failure.
  std::string screen_with_bar_;

  // For a failure's message: how many clicks the window below took, and on
  // the nested X display the window under the pointer and the windows as
  // `xwininfo` lists them (their stacking): where a click on the bar may
  // have gone instead.
  std::string where_clicks_went() {
    std::string said = "Klicks unten: " + std::to_string(clicks_in(below_log_));
    if (!nested_->x_display().empty()) {
      said += "\nZeiger dort: " + nested_->run_x({"xdotool", "getmouselocation"}).value_or("(keine Antwort)");
      said += "Fenster dort:\n" + nested_->run_x({"xwininfo", "-root", "-children"}).value_or("(keine Antwort)");
      if (const auto bar = test::shaped_window(nested_->x_display(), "Plappino Aufnahme")) {
        said += "Leiste " + std::to_string(bar->area.width) + "x" + std::to_string(bar->area.height) + "+" +
                std::to_string(bar->area.x) + "+" + std::to_string(bar->area.y) + ", Knöpfe:";
        for (const auto& b : bar->inputs)
          said += " " + std::to_string(b.width) + "x" + std::to_string(b.height) + "+" + std::to_string(b.x) + "+" +
                  std::to_string(b.y);
        said += "\n";
      }
    }
    return said;
  }

  // Discard asks; the question goes by itself after five seconds, and the
  // stop button ends the meeting.
  void discard_asks_and_stop_ends(test::TrayHost& host, const test::TrayItem& item, const BarOnScreen& bar,
                                  bool rest_first) {
    ASSERT_TRUE(click(bar.discard, rest_first));
    // The question shows for five seconds, and a loaded machine takes
    // seconds to read the whole screen: only the bar's rows are read.
    const auto bar_rows = [&] { return x_->screen_part_ppm({0, bar.stop.middle.y - 40}, 1 << 16, 80); };
    const bool asked = readings_until(
        bar_rows,
        [&](const std::string& rows) {
          const auto yes = rightmost_accent_button(rows, {0, 0, 1 << 16, 1 << 16});
          return yes && yes->width > 60;
        },
        60s);
    if (!asked) std::ofstream(screenshot_folder() / "bar-before-lost-discard.ppm", std::ios::binary) << screen_with_bar_;
    EXPECT_TRUE(asked) << "der Klick auf „Löschen“ kommt nicht an (bei " << bar.discard.x << "," << bar.discard.y
                       << ", Stopp bei " << bar.stop.middle.x << "," << bar.stop.middle.y << ")\n"
                       << where_clicks_went();
    std::optional<BarOnScreen> again;
    ASSERT_TRUE(screen_until([&](const std::string& screen) { return (again = settled_bar(screen)).has_value(); }, 60s))
        << "die Frage geht nicht: " << bar_seen_;
    ASSERT_TRUE(click(again->stop.middle, rest_first));
    EXPECT_TRUE(menu_shows(host, item, "Meeting aufnehmen"))
        << "der Klick auf „Beenden“ kommt nicht an\n" << where_clicks_went();
  }

  // Two meetings, each discarded after a question and stopped, then a
  // click beside the third one's pill reaches the window below (a native
  // Wayland window, or with `x11_below` one of XWayland).
  void run_bar_clicks(const test::NestedCompositor& nested, const std::string& name, bool x11_below) {
    test::TrayHost host(x_->bus_address());
    ASSERT_NO_FATAL_FAILURE(start_program_over_window(host, nested, x11_below));
    const auto& item = item_;
    const fs::path& log = below_log_;

    for (int showing = 1; showing <= 2; ++showing) {
      SCOPED_TRACE("Anzeige " + std::to_string(showing));
      ASSERT_TRUE(meetings_have_minutes()) << "das Protokoll des Meetings kommt nicht";
      const auto bar = start_meeting(host, *item);
      ASSERT_TRUE(bar) << "die Meetingleiste erscheint nicht: " << bar_seen_;
      if (showing == 1) {
        EXPECT_TRUE(x_->screenshot(screenshot_folder() / ("bar-nested-" + name + ".png")));
      }
      ASSERT_NO_FATAL_FAILURE(discard_asks_and_stop_ends(host, *item, *bar, showing == 2));
    }
    // Last: a click on the window below may bring it over the bar.
    ASSERT_TRUE(meetings_have_minutes()) << "das Protokoll des Meetings kommt nicht";
    const auto bar = start_meeting(host, *item);
    ASSERT_TRUE(bar) << "die Meetingleiste erscheint nicht: " << bar_seen_;
    const std::size_t before = clicks_in(log);
    ASSERT_TRUE(click(bar->margin, false));
    EXPECT_TRUE(test_support::eventually([&] { return clicks_in(log) > before; }))
        << "der Klick neben die Pille kommt unten nicht an";
    if (x11_below) {
      // The window manager raised the X window it then focused above the
      // bar, where the X server would hand it the clicks meant for the bar:
      // the program raises the bar again over it.
      std::optional<BarOnScreen> back;
      ASSERT_TRUE(screen_until([&](const std::string& screen) { return (back = settled_bar(screen)).has_value(); }, 60s))
          << "die Leiste kommt nicht wieder nach oben: " << bar_seen_;
      ASSERT_TRUE(click(back->stop.middle, false));
      EXPECT_TRUE(menu_shows(host, *item, "Meeting aufnehmen")) << "der Klick auf „Beenden“ kommt nicht an";
    } else {
      ASSERT_TRUE(host.click(*item, "Meeting beenden"));
    }
    EXPECT_EQ(program_->err().find("Gtk-CRITICAL"), std::string::npos) << program_->err();
    below_->kill(15);
  }
};

TEST_F(NestedWaylandTest, WithoutX11TheMeetingBarTakesItsClicksAndPassesTheRest) {
  if (!test::NestedCompositor::installed(test::Compositor::weston, false))
    GTEST_SKIP() << "Kein Wayland-Compositor für den Test";
  auto weston = start_nested_wayland(false);
  ASSERT_TRUE(weston) << weston.error();
  without_x_display_ = true;
  extra_env_ = {weston->wayland_env(), "XDG_SESSION_TYPE=wayland"};
  run_bar_clicks(*weston, "wayland", false);
}

// The bar an X11 window of XWayland. Weston's own X11 window manager puts
// every window it manages into a frame that takes every click on it: the
// bar stays unmanaged there. Mutter and KWin hand the pointer over an
// XWayland window's whole area to XWayland, whatever the window's input
// region: beside the pill there is no window of the bar's. Where mutter's
// window manager handled the bar before, the bar left to none takes its
// clicks just as well. Sway draws the bar above every window, as it is
// left to no window manager, and hands the clicks on it to XWayland.
class XWaylandClicksTest : public NestedWaylandTest, public ::testing::WithParamInterface<test::Compositor> {
 protected:
  // Where this machine lacks the compositor under test or XWayland, the
  // test is skipped.
  bool lacks_session() const { return !test::NestedCompositor::installed(GetParam(), true); }

  // The compositor under test with XWayland, which the program's session
  // then runs in.
  Result<test::NestedCompositor> start_xwayland_session() {
    auto nested = test::NestedCompositor::start(GetParam(), *x_, home_.path(), true);
    if (nested) run_in_xwayland_session(*nested);
    return nested;
  }

  std::string no_session() const {
    return "Kein " + std::string(test::name_of(GetParam())) + " mit XWayland für den Test";
  }

  void run_bar_clicks_over(bool x11_below) {
    if (lacks_session()) GTEST_SKIP() << no_session();
    auto nested = start_xwayland_session();
    ASSERT_TRUE(nested) << nested.error();
    run_bar_clicks(*nested, std::string(test::name_of(GetParam())) + (x11_below ? "-x11" : ""), x11_below);
  }
};

TEST_P(XWaylandClicksTest, TheBarTakesItsClicksAtEveryShowingAndPassesTheRest) { run_bar_clicks_over(false); }

// The pointer rests on the bar's rightmost button a while, as a person's
// does before moving on, then the first click 10 or 20 pixels right of the
// pill, at its lower half, reaches the X11 window below: nothing of the
// program's lies there (a tooltip, centred below the pointer, would be a
// window of its own there, which takes that click and goes).
TEST_P(XWaylandClicksTest, TheFirstClickRightOfThePillReachesTheX11WindowBelow) {
  if (lacks_session()) GTEST_SKIP() << no_session();
  auto nested = start_xwayland_session();
  ASSERT_TRUE(nested) << nested.error();
  test::TrayHost host(x_->bus_address());
  ASSERT_NO_FATAL_FAILURE(start_program_over_window(host, *nested, true));
  const auto& item = item_;

  const auto bar = start_meeting(host, *item);
  ASSERT_TRUE(bar) << "die Meetingleiste erscheint nicht: " << bar_seen_;
  for (const int beside : {10, 20}) {
    SCOPED_TRACE(std::to_string(beside) + " Pixel rechts neben der Pille");
    ASSERT_TRUE(x_->run({"xdotool", "mousemove", std::to_string(bar->discard.x), std::to_string(bar->discard.y)}));
    // The person's rest: three times as long as the toolkit waits before
    // it shows a tooltip.
    std::this_thread::sleep_for(1500ms);
    const std::size_t before = clicks_in(below_log_);
    // One quick move and the press: the toolkit hides a tooltip the pointer
    // moves onto, given the time.
    ASSERT_TRUE(x_->run({"xdotool", "mousemove", std::to_string(bar->right_edge.x + beside),
                         std::to_string(bar->right_edge.y + 20), "click", "1"}));
    EXPECT_TRUE(test_support::eventually([&] { return clicks_in(below_log_) > before; }))
        << "der erste Klick rechts neben die Pille kommt unten nicht an\n" << where_clicks_went();
  }
  ASSERT_TRUE(host.click(*item, "Meeting beenden"));
  below_->kill(15);
}

// Most X11 programs take the focus when clicked: the bar over one takes
// its clicks all the same.
TEST_P(XWaylandClicksTest, OverAnX11WindowTheBarTakesItsClicksAndPassesTheRest) { run_bar_clicks_over(true); }

INSTANTIATE_TEST_SUITE_P(Compositors, XWaylandClicksTest,
                         ::testing::Values(test::Compositor::weston, test::Compositor::sway, test::Compositor::mutter,
                                           test::Compositor::kwin),
                         [](const auto& info) { return std::string(test::name_of(info.param)); });

// "Ja, löschen" clicked in the moment the bar's window takes the question's
// buttons, as the window changes its size and place to fit them, discards
// the meeting, each time. Mutter and KWin hand an XWayland window's clicks
// by its input shape as their window managers read it. The bar's window is
// read on the nested X display in the test's own process: a screenshot
// takes longer on a busy machine than the question stays.
class XWaylandQuestionTest : public XWaylandClicksTest {
 protected:
  // The bar's window on the nested display once it holds exactly the
  // question's two buttons, "Ja, löschen" the first and wider one.
  std::optional<test::ShapedWindow> bar_asking() const {
    std::optional<test::ShapedWindow> bar;
    const auto asks = [&] {
      bar = test::shaped_window(nested_->x_display(), "Plappino Aufnahme");
      return bar && bar->inputs.size() == 2 && bar->inputs[0].width > bar->inputs[1].width;
    };
    if (!test_support::eventually(asks, 60s)) return std::nullopt;
    return bar;
  }
};

TEST_P(XWaylandQuestionTest, TheAnswerClickedAsSoonAsTheQuestionShowsIsTaken) {
  if (lacks_session()) GTEST_SKIP() << no_session();
  auto nested = start_xwayland_session();
  ASSERT_TRUE(nested) << nested.error();
  test::TrayHost host(x_->bus_address());
  ASSERT_NO_FATAL_FAILURE(start_program_over_window(host, *nested, false));
  const auto& item = item_;

  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE("Runde " + std::to_string(round));
    const auto bar = start_meeting(host, *item);
    ASSERT_TRUE(bar) << "die Meetingleiste erscheint nicht: " << bar_seen_;
    // Where the nested display lies on the test's screen: the stop
    // button, the middle one of the meeting's three, seen in both.
    const auto meeting = test::shaped_window(nested_->x_display(), "Plappino Aufnahme");
    ASSERT_TRUE(meeting && meeting->inputs.size() == 3) << "die Meetingleiste nimmt nicht drei Knöpfe";
    const auto& stop = meeting->inputs[1];
    const int dx = bar->stop.middle.x - (meeting->area.x + stop.x + stop.width / 2);
    const int dy = bar->stop.middle.y - (meeting->area.y + stop.y + stop.height / 2);

    ASSERT_TRUE(click(bar->discard, false));
    const auto asking = bar_asking();
    ASSERT_TRUE(asking) << "der Klick auf „Löschen“ kommt nicht an\n" << where_clicks_went();
    const auto& yes = asking->inputs[0];
    const int x = asking->area.x + yes.x + yes.width / 2 + dx;
    const int y = asking->area.y + yes.y + yes.height / 2 + dy;
    ASSERT_TRUE(x_->run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
    EXPECT_TRUE(menu_shows(host, *item, "Meeting aufnehmen", 20s)) << "„Ja, löschen“ kommt nicht an\n"
                                                                   << where_clicks_went();
    if (HasFailure()) return;
    // The next meeting's bar shows from hidden, once the notice that this
    // one was discarded has gone (a meeting begun while the notice shows
    // has a test of its own).
    EXPECT_TRUE(test_support::eventually(
        [&] { return !test::shaped_window(nested_->x_display(), "Plappino Aufnahme"); }, 60s))
        << "der Hinweis geht nicht";
  }
  below_->kill(15);
}

// A meeting begun from the tray 0.3 s after the last one was discarded,
// while the notice that says so shows: the bar grows from the notice's
// size to the meeting's as it shows, and its buttons take their clicks all
// the same.
TEST_P(XWaylandQuestionTest, AMeetingBegunRightAfterADiscardTakesItsClicks) {
  auto nested = start_xwayland_session();
  if (!nested) GTEST_SKIP() << no_session();
  test::TrayHost host(x_->bus_address());
  ASSERT_NO_FATAL_FAILURE(start_program_over_window(host, *nested, false));
  const auto& item = item_;
  // Where the nested display lies on the test's screen: the stop button
  // of the first meeting's bar, seen in both.
  const auto first = start_meeting(host, *item);
  ASSERT_TRUE(first) << "die Meetingleiste erscheint nicht";
  const auto meeting = test::shaped_window(nested_->x_display(), "Plappino Aufnahme");
  ASSERT_TRUE(meeting && meeting->inputs.size() == 3) << "die Meetingleiste nimmt nicht drei Knöpfe";
  const auto& stop = meeting->inputs[1];
  const test::Pixel offset{first->stop.middle.x - (meeting->area.x + stop.x + stop.width / 2),
                           first->stop.middle.y - (meeting->area.y + stop.y + stop.height / 2)};
  ASSERT_NO_FATAL_FAILURE(check_meetings_begun_after_a_discard(
      *x_, [&] { return test::shaped_window(nested_->x_display(), "Plappino Aufnahme"); }, offset,
      [&] { return choose_in_menu(host, *item, "Meeting aufnehmen"); },
      [&] { return menu_shows(host, *item, "Meeting aufnehmen", 20s); }, [&] { return where_clicks_went(); }));
  below_->kill(15);
}

INSTANTIATE_TEST_SUITE_P(Compositors, XWaylandQuestionTest,
                         ::testing::Values(test::Compositor::mutter, test::Compositor::kwin),
                         [](const auto& info) { return std::string(test::name_of(info.param)); });

// Each compositor's own X11 window manager would manage the bar as an
// ordinary window (weston's frames it, sway's floats it in the middle and
// gives it the keyboard, where no X window then has it): on XWayland the bar
// is left to none of them. It shows at the bottom centre, the terminal in
// front keeps the keyboard, and the shortcut's second press ends each
// dictation, whose text arrives in the terminal, one dictation after the
// other.
class XWaylandBarTest : public DesktopTest, public ::testing::WithParamInterface<test::Compositor> {
 protected:
  // Waits until a window of this name shows on the compositor's X display
  // (or, with `shows` false, until none does).
  bool shows_there(const test::NestedCompositor& nested, const std::string& name, bool shows) {
    return test_support::eventually(
        [&] {
          const auto found = nested.run_x({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
          return found.value_or("").empty() != shows;
        },
        60s);
  }

  // The name of the window that has the keyboard there: X's input focus
  // and the window the window manager calls active.
  struct Keyboard {
    std::string focus;
    std::string active;
  };
  Keyboard keyboard_there(const test::NestedCompositor& nested) {
    const auto name = [](std::optional<std::string> text) {
      std::string out = text.value_or("(keines)");
      if (!out.empty() && out.back() == '\n') out.pop_back();
      return out;
    };
    return {name(nested.run_x({"xdotool", "getwindowfocus", "getwindowname"})),
            name(nested.run_x({"xdotool", "getactivewindow", "getwindowname"}))};
  }
};

TEST_P(XWaylandBarTest, TheBarShowsAtTheBottomCentreAndTheShortcutEndsEachDictationInTheTerminal) {
  const test::Compositor kind = GetParam();
  if (!test::NestedCompositor::installed(kind, true))
    GTEST_SKIP() << "Kein " << test::name_of(kind) << " mit XWayland für den Test";
  auto nested = test::NestedCompositor::start(kind, *x_, home_.path(), true);
  ASSERT_TRUE(nested) << nested.error();
  fake_.set_dictation({.text = "Über XWayland diktiert."});
  run_in_xwayland_session(*nested);

  const fs::path typed = home_.path() / "terminal.txt";
  SpawnOptions terminal;
  terminal.argv = {"xterm", "-fa", "Monospace", "-T", "Terminal", "-e", "sh", "-c",
                   "stty -icanon; exec cat > '" + typed.string() + "'"};
  terminal.env = nested->x_env();
  terminal.env->insert(terminal.env->end(), {"HOME=" + home_.path().string(), "LANG=C.UTF-8",
                                             "PATH=" + std::string(std::getenv("PATH"))});
  auto terminal_program = Child::start(terminal);
  ASSERT_TRUE(terminal_program.has_value()) << terminal_program.error();
  ASSERT_TRUE(shows_there(*nested, "Terminal", true)) << "das Terminal erscheint nicht";
  ASSERT_TRUE(test_support::eventually([&] { return keyboard_there(*nested).focus == "Terminal"; }))
      << "das Terminal bekommt die Tastatur nicht";

  start_program();
  // Said once set-up is through, the shortcut registered.
  ASSERT_TRUE(program_says("Kein Plappino-Symbol in der Leiste", 120s)) << program_->err();
  const auto screen = screen_size(*nested);
  ASSERT_TRUE(screen) << "das Display nennt seine Größe nicht";

  std::string expected;
  for (int dictation = 1; dictation <= 3; ++dictation) {
    SCOPED_TRACE("Diktat " + std::to_string(dictation));
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    ASSERT_TRUE(shows_there(*nested, "Plappino Aufnahme", true)) << "die Aufnahmeleiste erscheint nicht";
    // The window takes its pill's size once the page has drawn it, and is
    // placed for that size: read once it has it.
    std::optional<Area> bar;
    test_support::eventually(
        [&] {
          bar = window_area(*nested, "Plappino Aufnahme");
          return bar && centred_across(screen->width, *bar);
        },
        60s);
    ASSERT_TRUE(bar) << "die Aufnahmeleiste ist nicht zu finden";
    const std::string geometry = text_of(*bar);
    EXPECT_TRUE(centred_across(screen->width, *bar)) << "nicht in der Mitte: " << geometry;
    EXPECT_LE(bar->y + bar->height, screen->height) << geometry;
    EXPECT_GT(bar->y + bar->height, screen->height - 100) << "nicht unten: " << geometry;
    const Keyboard keyboard = keyboard_there(*nested);
    EXPECT_EQ(keyboard.focus, "Terminal") << "die Leiste nimmt die Tastatur";
    EXPECT_EQ(keyboard.active, "Terminal") << "die Leiste wird das aktive Fenster";
    if (dictation == 1) {
      EXPECT_TRUE(x_->screenshot(screenshot_folder() / ("bar-on-" + std::string(test::name_of(kind)) + ".png")));
    }
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(x_->key("ctrl+alt+d"));
    expected += "Über XWayland diktiert.";
    ASSERT_EQ(file_once_it_holds(typed, expected), expected) << "der Text kommt im Terminal nicht an";
    ASSERT_TRUE(shows_there(*nested, "Plappino Aufnahme", false)) << "die Aufnahmeleiste geht nicht weg";
  }
  EXPECT_EQ(program_->err().find("Gtk-CRITICAL"), std::string::npos) << program_->err();
  terminal_program->kill(15);
}

INSTANTIATE_TEST_SUITE_P(Compositors, XWaylandBarTest,
                         ::testing::Values(test::Compositor::weston, test::Compositor::sway, test::Compositor::mutter,
                                           test::Compositor::kwin),
                         [](const auto& info) { return std::string(test::name_of(info.param)); });

// A Wayland session with X11 beside it (GNOME's and KDE's usual one): the
// windows go where the shortcut, the keys and the clipboard go, and the
// person learns that only X11 programs are reached.
TEST_F(DesktopTest, OnAWaylandSessionTheWindowsAreX11WindowsAndThePersonIsTold) {
  if (!test::NestedCompositor::installed(test::Compositor::weston, false))
    GTEST_SKIP() << "Kein Wayland-Compositor für den Test";
  auto weston = start_wayland_compositor();
  ASSERT_TRUE(weston) << weston.error();
  extra_env_ = {"WAYLAND_DISPLAY=wayland-test", "XDG_SESSION_TYPE=wayland"};
  fake_.set_dictation({.text = "Unter Wayland diktiert."});

  start_program();
  EXPECT_TRUE(program_says("Wayland-Sitzung", 120s)) << program_->err();
  EXPECT_NE(program_->err().find("nur Programme, die über X11"), std::string::npos) << program_->err();
  // Found on the X display: an X11 window.
  ASSERT_NO_FATAL_FAILURE(show_main_window_by_starting_again());

  auto target = start_paste_target_in_front(home_.path() / "getippt.txt", "", home_.path() / "tasten.txt");
  ASSERT_TRUE(target) << "das Zielfenster erscheint nicht";
  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  ASSERT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht auf X11";
  EXPECT_EQ(active_window_name(), "Zielfenster") << "die Leiste nimmt den Fokus";
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  std::string pasted;
  for (int i = 0; i < 300 && pasted.find("diktiert") == std::string::npos; ++i) {
    std::this_thread::sleep_for(200ms);
    pasted = read_file(home_.path() / "getippt.txt");
  }
  EXPECT_EQ(pasted, "Unter Wayland diktiert.");
  EXPECT_EQ(program_->err().find("Gtk-CRITICAL"), std::string::npos) << program_->err();
  target->kill(15);
}

// A Wayland session without X11 (XWayland off): the windows are Wayland's,
// and neither the shortcut nor the typed text can reach anything. The
// person learns that and what still works; no combination is called taken.
TEST_F(DesktopTest, OnAWaylandSessionWithoutX11ThePersonLearnsWhyAndMeetingsStillRecord) {
  if (!test::NestedCompositor::installed(test::Compositor::weston, false))
    GTEST_SKIP() << "Kein Wayland-Compositor für den Test";
  auto weston = start_wayland_compositor();
  ASSERT_TRUE(weston) << weston.error();
  without_x_display_ = true;
  extra_env_ = {"WAYLAND_DISPLAY=wayland-test", "XDG_SESSION_TYPE=wayland"};
  test::TrayHost host(x_->bus_address());
  ASSERT_TRUE(host.ok());

  start_program();
  EXPECT_TRUE(program_says("Wayland-Sitzung ohne X11", 120s)) << program_->err();
  const std::string told = program_->err();
  EXPECT_NE(told.find("Tastenkürzel gehen hier nicht: Diese Wayland-Sitzung hat kein X11 (XWayland)."),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("Schalte XWayland in deinem Desktop ein"), std::string::npos) << told;
  EXPECT_EQ(told.find("anderes Programm"), std::string::npos) << told;
  EXPECT_EQ(told.find("nur Programme, die über X11"), std::string::npos) << told;
  EXPECT_NE(program_->out().find("läuft."), std::string::npos) << "das Programm läuft ohne Fenster";

  // What the notice says still works: a meeting from the tray.
  const auto item = host.wait_for_item(120s);
  ASSERT_TRUE(item.has_value()) << "das Programm meldet kein Symbol an";
  const auto menu_shows = [&](const std::string& label) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    do {
      for (const auto& entry : host.menu(*item).value_or(std::vector<test::TrayEntry>{}))
        if (entry.visible && entry.label == label) return true;
      std::this_thread::sleep_for(250ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  };
  ASSERT_TRUE(menu_shows("Meeting aufnehmen"));
  ASSERT_TRUE(host.click(*item, "Meeting aufnehmen"));
  EXPECT_TRUE(menu_shows("Meeting beenden")) << "das Meeting startet nicht";
  ASSERT_TRUE(host.click(*item, "Meeting beenden"));
  EXPECT_TRUE(menu_shows("Meeting aufnehmen")) << "das Meeting endet nicht";
  EXPECT_EQ(program_->err().find("Gtk-CRITICAL"), std::string::npos) << program_->err();
}

// Without a panel for status icons the tray has nowhere to go on Wayland:
// the person is told so, and no icon of the older X11 protocol is made.
TEST_F(DesktopTest, OnAWaylandSessionWithoutX11NorATrayAreaNoX11IconIsMade) {
  if (!test::NestedCompositor::installed(test::Compositor::weston, false))
    GTEST_SKIP() << "Kein Wayland-Compositor für den Test";
  auto weston = start_wayland_compositor();
  ASSERT_TRUE(weston) << weston.error();
  without_x_display_ = true;
  extra_env_ = {"WAYLAND_DISPLAY=wayland-test", "XDG_SESSION_TYPE=wayland"};
  start_program();
  EXPECT_TRUE(program_says("Kein Plappino-Symbol in der Leiste", 120s)) << program_->err();
  EXPECT_TRUE(program_says("Wayland-Sitzung ohne X11", 10s)) << program_->err();
  EXPECT_EQ(program_->err().find("Gtk-CRITICAL"), std::string::npos) << program_->err();
}

// No X11 window has the keyboard (a Wayland program in front, or no window
// at all): the paste keys would reach nothing, so the text stays on the
// clipboard instead of the earlier contents coming back over it.
TEST_F(DesktopTest, WithNoWindowInFrontTheDictationStaysOnTheClipboard) {
  fake_.set_dictation({.text = "Ins Leere diktiert."});
  ASSERT_TRUE(x_->run({"sh", "-c", "printf vorher | xclip -selection clipboard"}));
  start_program();
  // Said once set-up is through, the shortcut registered.
  ASSERT_TRUE(program_says("Kein Plappino-Symbol in der Leiste", 120s)) << program_->err();

  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  ASSERT_TRUE(window_shows("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste erscheint nicht";
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  const auto history = history_once_it_holds(1);
  ASSERT_EQ(history.size(), 1u) << "das Diktat kommt nicht an";
  // The bar goes once the paste is through, earlier contents put back or not.
  ASSERT_TRUE(window_hides("Plappino Aufnahme", 60s)) << "die Aufnahmeleiste geht nicht weg";
  EXPECT_EQ(x_->run({"xclip", "-selection", "clipboard", "-o"}).value_or(""), "Ins Leere diktiert.");
}

}  // namespace
}  // namespace plappino
