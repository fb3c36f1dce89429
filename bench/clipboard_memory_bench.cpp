// The program's memory while the person copies photographs: a PNG of 20 MB
// on the clipboard, kept and put back by each of 21 dictations on an X
// display of the benchmark's own. Reports the program's resident memory
// after the first dictation and after twenty more.
#include <benchmark/benchmark.h>

#include <algorithm>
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

constexpr char kText[] = "Foto bleibt.";
constexpr int kDictations = 21;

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

// Resident memory of the process, in MB.
double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return static_cast<double>(std::stoull(line.substr(6))) / 1024.0;
  return 0;
}

// What the process keeps, rather than the copy of a paste still in passing:
// the lowest of its resident memory over a second.
double settled_resident_mb(pid_t pid) {
  double lowest = resident_mb(pid);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(100ms);
    lowest = std::min(lowest, resident_mb(pid));
  }
  return lowest;
}

struct Memory {
  double after_first = 0;
  double after_last = 0;
};

std::optional<Memory> dictations_with_a_photo() {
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

  const fs::path png = home.path() / "foto.png";
  if (!x.run({"sh", "-c", "head -c 20000000 /dev/urandom | rawtopgm 4000 5000 | pnmtopng -compression 0 > '" +
                              png.string() + "'"}) ||
      !x.run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", png.string()}))
    return std::nullopt;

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

  std::optional<Memory> memory = Memory{};
  std::string expected;
  for (int i = 0; memory && i < kDictations; ++i) {
    // The shortcut answers once the desktop is up: pressed until the bar shows.
    const bool recording = wait_until(
        [&] { return x.key("ctrl+alt+d") && wait_until([&] { return window_shows(x, "Plappino Aufnahme"); }, 5s, 50ms); },
        90s, 0ms);
    // A dictation of a few seconds: time to read the photo ahead.
    std::this_thread::sleep_for(3s);
    expected += kText;
    const bool pasted = recording && x.key("ctrl+alt+d") &&
                        wait_until([&] { return read_file(typed) == expected; }, 120s, 20ms) &&
                        // Given back: the clipboard offers the photo again.
                        wait_until(
                            [&] {
                              const auto forms = x.run({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
                              return forms && forms->find("image/png") != std::string::npos;
                            },
                            60s, 50ms);
    if (!pasted) {
      memory.reset();
      break;
    }
    const double rss = settled_resident_mb(child->pid());
    if (i == 0) memory->after_first = rss;
    if (i == kDictations - 1) memory->after_last = rss;
  }
  child->kill(15);
  if (!child->wait_for(30s)) child->kill();
  return memory;
}

void BM_DictationsWithAPhotoOnTheClipboard(benchmark::State& state) {
  if (!fs::exists(program()) || !plappino::test::XSession::missing_tools().empty()) {
    state.SkipWithError("no program or no X11 desktop for the benchmark");
    return;
  }
  for (auto _ : state) {
    const auto memory = dictations_with_a_photo();
    if (!memory) {
      state.SkipWithError("a dictation did not reach the window");
      return;
    }
    state.counters["rss_after_first_mb"] = memory->after_first;
    state.counters["rss_after_21_mb"] = memory->after_last;
  }
  state.SetLabel("clipboard: 20 MB PNG copied by xclip");
}
BENCHMARK(BM_DictationsWithAPhotoOnTheClipboard)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
