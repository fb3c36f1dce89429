// Key → text on the desktop: the program on an X display of the benchmark's
// own against the tests' fake server, a window of the tests' own in front,
// the clipboard holding a short text or a 4000×3000 image copied as GTK
// programs copy one (every image format, each encoded on request). From the
// key that ends a dictation to its text in the window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "base/subprocess.h"
#include "store/test_folder.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kText[] = "Schnell eingefügt.";

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "plappino"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

bool window_shows(const plappino::test::XSession& x, const std::string& name) {
  const auto found = x.run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
  return found && !found->empty();
}

// Seconds from the key that ends a dictation to its text in the window in
// front; none when something on the way did not happen.
std::optional<double> key_to_text(bool image_on_clipboard) {
  using namespace plappino;
  test::XSession x;
  store::TestFolder home;
  test::FakeServer server;
  test::FakeTranscription fake(server);
  fake.set_dictation({.text = kText});
  if (!x.ok()) return std::nullopt;
  const fs::path data = home.path() / ".local/share/plappino";
  fs::create_directories(data);
  std::ofstream(data / "settings.json") << R"({"hotkey": "Control+Alt+KeyD"})";
  std::ofstream(home.path() / "machine.json")
      << R"({"devices": [{"name": "Mikrofon", "uid": "mic-1", "input": 1, "output": 0, "defaultInput": true,)"
         R"( "signal": {"kind": "tone", "frequency": 300, "amplitude": 0.3}},)"
         R"( {"name": "Lautsprecher", "uid": "out-1", "input": 0, "output": 2, "defaultOutput": true}]})";

  const fs::path typed = home.path() / "getippt.txt";
  SpawnOptions target;
  target.argv = {PASTE_TARGET_EXECUTABLE, typed.string(), "", (home.path() / "tasten.txt").string()};
  target.env = {x.display_env(), x.bus_env(), "HOME=" + home.path().string()};
  auto target_program = Child::start(target);
  if (!target_program || !wait_until([&] { return window_shows(x, "Zielfenster"); }, 60s, 100ms) ||
      !x.run({"xdotool", "search", "--name", "^Zielfenster$", "windowactivate", "--sync"}))
    return std::nullopt;

  std::optional<Child> image_owner;
  if (image_on_clipboard) {
    SpawnOptions owner;
    owner.argv = {IMAGE_OWNER_EXECUTABLE, "4000", "3000"};
    owner.env = {x.display_env(), "HOME=" + home.path().string()};
    owner.out = Output::capture;
    auto started = Child::start(owner);
    if (!started || !started->wait_for_output(60s)) return std::nullopt;
    image_owner = std::move(*started);
  } else if (!x.run({"sh", "-c", "printf vorher | xclip -selection clipboard"})) {
    return std::nullopt;
  }

  SpawnOptions options;
  options.argv = {program().string()};
  options.env = {x.display_env(),
                 x.bus_env(),
                 "HOME=" + home.path().string(),
                 "XDG_RUNTIME_DIR=" + home.path().string(),
                 "VOXHAFEN_API=" + server.base(),
                 "PLAPPINO_SOUND_MACHINE=" + (home.path() / "machine.json").string(),
                 "PATH=" + std::string(std::getenv("PATH")),
                 "LANG=C.UTF-8"};
  auto child = Child::start(options);
  if (!child || !wait_until([&] { return fs::exists(data / "instance.sock"); }, 60s, 100ms)) return std::nullopt;
  // The shortcut answers once the desktop is up: pressed until the bar shows.
  const bool recording = wait_until(
      [&] {
        if (!x.key("ctrl+alt+d")) return false;
        if (wait_until([&] { return window_shows(x, "Plappino Aufnahme"); }, 5s, 50ms)) return true;
        return false;
      },
      90s, 0ms);
  std::optional<double> seconds;
  if (recording) {
    // A dictation of a few seconds, as people speak them.
    std::this_thread::sleep_for(3s);
    const auto pressed = Clock::now();
    if (x.key("ctrl+alt+d") && wait_until([&] { return read_file(typed) == kText; }, 120s, 5ms))
      seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
  }
  child->kill(15);
  if (!child->wait_for(30s)) child->kill();
  return seconds;
}

void BM_KeyToText(benchmark::State& state, bool image_on_clipboard) {
  if (!fs::exists(program()) || !plappino::test::XSession::missing_tools().empty()) {
    state.SkipWithError("no program or no X11 desktop for the benchmark");
    return;
  }
  for (auto _ : state) {
    const auto seconds = key_to_text(image_on_clipboard);
    if (!seconds) {
      state.SkipWithError("the dictation did not reach the window");
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetLabel(image_on_clipboard ? "clipboard: 4000x3000 image copied by GTK" : "clipboard: a short text");
}
BENCHMARK_CAPTURE(BM_KeyToText, text_on_clipboard, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_KeyToText, gtk_image_on_clipboard, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
