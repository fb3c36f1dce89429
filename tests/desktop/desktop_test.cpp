// The program on a real X11 desktop: Xvfb with a window manager and a
// private session bus; the built program against the fake server, its
// microphone simulated. The person is played with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "base/subprocess.h"
#include "store/history.h"
#include "store/test_folder.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/x_session.h"

namespace plappino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The screenshots are kept in the build tree to be looked at.
fs::path screenshot_folder() {
  const fs::path folder = fs::current_path() / "desktop-screenshots";
  fs::create_directories(folder);
  return folder;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = test::XSession::missing_tools(); !missing.empty()) {
      std::string names;
      for (const auto& tool : missing) names += " " + tool;
      GTEST_SKIP() << "Kein X11-Desktop für den Test: es fehlt" << names;
    }
    x_.emplace();
    ASSERT_TRUE(x_->ok()) << "Xvfb oder openbox startet nicht";
    fs::create_directories(data());
    // Openbox holds Alt+Space for its window menu.
    std::ofstream(data() / "settings.json") << R"({"hotkey": "Control+Alt+KeyD"})";
    std::ofstream(home_.path() / "machine.json")
        << R"({"devices": [{"name": "Testmikrofon", "uid": "mic-1", "input": 1, "output": 0, "defaultInput": true,)"
           R"( "signal": {"kind": "tone", "frequency": 300, "amplitude": 0.3}},)"
           R"( {"name": "Lautsprecher", "uid": "out-1", "input": 0, "output": 2, "defaultOutput": true}]})";
  }

  void TearDown() override {
    if (!program_) return;
    program_->kill(15);
    if (!program_->wait_for(10s)) program_->kill();
    if (HasFailure()) std::cerr << "Ausgabe des Programms:\n" << program_->out() << program_->err() << "\n";
  }

  fs::path data() const { return home_.path() / "Library/Application Support/one.lindenhaus.voxhafen.desktop"; }

  std::vector<std::string> program_env() const {
    std::vector<std::string> env = {x_->display_env(),
                                    "HOME=" + home_.path().string(),
                                    "XDG_RUNTIME_DIR=" + home_.path().string(),
                                    "XDG_CONFIG_HOME=" + (home_.path() / ".config").string(),
                                    "VOXHAFEN_API=" + server_.base(),
                                    "PLAPPINO_SOUND_MACHINE=" + (home_.path() / "machine.json").string(),
                                    "PATH=" + std::string(std::getenv("PATH")),
                                    "LANG=C.UTF-8"};
    // The toolkit and the web view keep allocations until exit by design;
    // the program's own leaks are looked for in the other tests.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    if (const char* value = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + value);
    return env;
  }

  void start_program() {
    SpawnOptions options;
    options.argv = {"dbus-run-session", "--", PLAPPINO_EXECUTABLE};
    options.env = program_env();
    options.out = Output::capture;
    options.err = Output::capture;
    auto child = Child::start(options);
    ASSERT_TRUE(child.has_value()) << child.error();
    program_ = std::move(*child);
  }

  // Waits until a visible window of this name is mapped.
  bool window_shows(const std::string& name, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (auto found = x_->run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
          found && !found->empty())
        return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }

  std::optional<test::XSession> x_;
  store::TestFolder home_;
  test::FakeServer server_;
  test::FakeTranscription fake_{server_};
  std::optional<Child> program_;
};

TEST_F(DesktopTest, TheMainWindowShowsThePageAndTheShortcutDictates) {
  fake_.set_dictation({.text = "Vom Desktop diktiert."});
  start_program();
  // Not the first start: the program waits in the tray. Starting it a
  // second time shows the running one's main window.
  std::this_thread::sleep_for(5s);
  SpawnOptions again;
  again.argv = {PLAPPINO_EXECUTABLE};
  again.env = program_env();
  again.out = Output::capture;
  again.err = Output::capture;
  auto second = run_process(again, 60s);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->out.find("läuft schon"), std::string::npos)
      << second->status.code.value_or(-1) << " " << second->out << second->err;
  ASSERT_TRUE(window_shows("Plappino", 30s)) << "das Hauptfenster erscheint nicht";
  // The page has drawn once its state came through the message handler.
  std::this_thread::sleep_for(3s);
  const auto screen = x_->screen_ppm();
  ASSERT_TRUE(screen.has_value());
  EXPECT_GT(test::distinct_colours(*screen), 50u) << "das Fenster zeigt keine Seite";
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "main-window.png"));

  // An application of its own in front, the clipboard holding a text of
  // its own: the dictation is typed there and the clipboard is given back.
  const fs::path typed = home_.path() / "getippt.txt";
  SpawnOptions target;
  target.argv = {PASTE_TARGET_EXECUTABLE, typed.string()};
  target.env = {x_->display_env(), "HOME=" + home_.path().string()};
  auto target_program = Child::start(target);
  ASSERT_TRUE(target_program.has_value());
  ASSERT_TRUE(window_shows("Zielfenster", 30s));
  ASSERT_TRUE(x_->run({"xdotool", "search", "--name", "^Zielfenster$", "windowactivate", "--sync"}));
  ASSERT_TRUE(x_->run({"sh", "-c", "printf vorher | xclip -selection clipboard"}));

  // A short press starts a dictation, the second one ends it.
  ASSERT_TRUE(x_->key("ctrl+alt+d"));
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(window_shows("Plappino Aufnahme", 5s)) << "die Aufnahmeleiste erscheint nicht";
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "recording-bar.png"));
  ASSERT_TRUE(x_->key("ctrl+alt+d"));

  std::vector<store::Entry> history;
  for (int i = 0; i < 150 && history.empty(); ++i) {
    std::this_thread::sleep_for(200ms);
    history = store::load_history(data());
  }
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, "Vom Desktop diktiert.");
  EXPECT_EQ(server_.count("POST", test::kDictatePath), 1u);

  std::string pasted;
  for (int i = 0; i < 50 && pasted.find("diktiert") == std::string::npos; ++i) {
    std::this_thread::sleep_for(200ms);
    std::ifstream in(typed);
    pasted.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(pasted, "Vom Desktop diktiert.");
  EXPECT_TRUE(x_->screenshot(screenshot_folder() / "pasted.png"));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x_->run({"xclip", "-selection", "clipboard", "-o"}).value_or("(nichts)"), "vorher");
  target_program->kill(15);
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
  for (const char* part : {"plappino-install", "bin/plappino", "share/icons/hicolor/256x256/apps/plappino.png",
                           "share/applications/plappino.desktop"})
    EXPECT_TRUE(fs::exists(prefix / part)) << part;
  std::ifstream entry(prefix / "share/applications/plappino.desktop");
  const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Exec=\"" + (prefix / "bin/plappino").string() + "\"\n"), std::string::npos) << text;

  // A first start shows the main window.
  fs::remove(data() / "settings.json");
  SpawnOptions options;
  options.argv = {"dbus-run-session", "--", (prefix / "bin/plappino").string()};
  options.env = program_env();
  options.out = Output::capture;
  options.err = Output::capture;
  auto child = Child::start(options);
  ASSERT_TRUE(child.has_value());
  program_ = std::move(*child);
  ASSERT_TRUE(window_shows("Plappino", 60s)) << "das Hauptfenster erscheint nicht";

  // The end of the session: the program ends on its own, with 0.
  ASSERT_TRUE(x_->run({"pkill", "-TERM", "-f", "^" + (prefix / "bin/plappino").string()}));
  const auto ended = program_->wait_for(30s);
  ASSERT_TRUE(ended.has_value()) << "das Programm endet nicht";
  EXPECT_EQ(ended->code, 0) << program_->err();
  program_.reset();
}

}  // namespace
}  // namespace plappino
