#pragma once
// What the desktop benchmarks share: the program on an X display of the
// benchmark's own against the tests' fake server, with a simulated
// microphone, and the tests' window in front to type into; the dictation
// is started and ended with the program's shortcut, as the person does.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/subprocess.h"
#include "store/test_folder.h"
#include "support/desktop_home.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/x_session.h"

namespace desktop_bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using plappino::Child;
using plappino::SpawnOptions;

inline fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "plappino"; }

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       std::chrono::milliseconds step) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

inline bool window_shows(const plappino::test::XSession& x, const std::string& name) {
  const auto found = x.run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
  return found && !found->empty();
}

class Desktop {
 public:
  // The server answers every dictation with `text`.
  explicit Desktop(const char* text) : fake_(server_) {
    fake_.set_dictation({.text = text});
    plappino::test::prepare_desktop_home(home_.path());
  }

  plappino::test::XSession& x() { return x_; }
  fs::path home() const { return home_.path(); }
  fs::path data() const { return plappino::test::desktop_data(home_.path()); }
  // What the window in front holds.
  std::string typed() const { return read_file(home_.path() / "getippt.txt"); }

  // The tests' window in front, with the focus.
  bool open_target_window() {
    if (!x_.ok()) return false;
    SpawnOptions target;
    target.argv = {PASTE_TARGET_EXECUTABLE, (home_.path() / "getippt.txt").string(), "",
                   (home_.path() / "tasten.txt").string()};
    target.env = {x_.display_env(), x_.bus_env(), "HOME=" + home_.path().string()};
    auto started = Child::start(target);
    if (!started) return false;
    target_ = std::move(*started);
    return wait_until([&] { return window_shows(x_, "Zielfenster"); }, 60s, 100ms) &&
           x_.run({"xdotool", "search", "--name", "^Zielfenster$", "windowactivate", "--sync"});
  }

  // The program, once it answers a second start.
  std::optional<Child> start_program() {
    SpawnOptions options;
    options.argv = {program().string()};
    options.env = plappino::test::desktop_program_env(home_.path(), server_.base(), x_);
    auto child = Child::start(options);
    if (!child || !wait_until([&] { return fs::exists(data() / "instance.sock"); }, 60s, 100ms)) return std::nullopt;
    return std::move(*child);
  }

  // The shortcut answers once the desktop is up: pressed until the bar shows.
  bool start_recording() {
    return wait_until(
        [&] {
          return x_.key("ctrl+alt+d") && wait_until([&] { return window_shows(x_, "Plappino Aufnahme"); }, 5s, 50ms);
        },
        90s, 0ms);
  }

 private:
  plappino::test::XSession x_;
  plappino::store::TestFolder home_;
  plappino::test::FakeServer server_;
  plappino::test::FakeTranscription fake_;
  std::optional<Child> target_;
};

// Ends the program as the desktop does at logout.
inline void end_program(Child& child) {
  child.kill(15);
  if (!child.wait_for(30s)) child.kill();
}

}  // namespace desktop_bench
