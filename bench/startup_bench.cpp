// The program from its launch to the message that it is ready, and the
// memory it holds once it idles, without windows (no display in its
// environment). Each launch gets a data folder of its own (HOME); "first"
// is a first start on a fresh folder, "later" a start with the folder a
// first start left. Beside them the desktop: a first start on an X display
// of the benchmark's own, to its main window shown. The program is the one
// built beside the benchmarks; each launch is ended with SIGTERM after the
// measurement.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "process_tree.h"
#include "store/test_folder.h"
#include "support/x_session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kIdle = std::chrono::milliseconds(1000);
// Libraries of the desktop backend, none of which a run without windows maps
// (libX11 comes with the sound server's library and is not counted).
constexpr const char* kToolkitParts[] = {"libgtk-3", "libwebkit2gtk", "libjavascriptcore", "libayatana", "libXtst"};

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "plappino"; }

struct Launch {
  double ready_seconds = 0.0;
  double window_seconds = 0.0;
  double idle_rss_mb = 0.0;
  int toolkit_libraries = 0;
  bool ok = false;
};

// The environment of the benchmark, HOME and the display replaced.
std::vector<std::string> environment(const fs::path& home, const std::optional<std::string>& display_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("HOME=") || entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("DBUS_SESSION_BUS_ADDRESS="))
      continue;
    env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.string());
  if (display_env) env.push_back(*display_env);
  return env;
}

bool main_window_shows(const plappino::test::XSession& x) {
  const auto found = x.run({"xdotool", "search", "--onlyvisible", "--name", "^Plappino$"});
  return found && !found->empty();
}

// `x`: the desktop to start on; the launch then waits for the main window.
Launch launch(const fs::path& home, const plappino::test::XSession* x) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  auto env_text = environment(home, x ? std::optional(x->display_env()) : std::nullopt);
  if (x) env_text.push_back(x->bus_env());
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string path = program().string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};

  Launch result;
  pid_t pid = 0;
  const auto started = Clock::now();
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned == 0) {
    // Ready is the end of the program's first line.
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    }
    result.ready_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.ok = c == '\n';
    if (x && result.ok) {
      const auto limit = started + 120s;
      while (!main_window_shows(*x) && Clock::now() < limit) std::this_thread::sleep_for(10ms);
      result.window_seconds = std::chrono::duration<double>(Clock::now() - started).count();
      result.ok = Clock::now() < limit;
    }
    std::this_thread::sleep_for(kIdle);
    result.idle_rss_mb = plappino::bench::proc_mb(pid, "status", "VmRSS");
    for (const char* part : kToolkitParts) result.toolkit_libraries += plappino::bench::mapped_libraries(pid, part);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  return result;
}

void run(benchmark::State& state, bool first) {
  if (!fs::exists(program())) {
    state.SkipWithError("the program is not built beside the benchmarks");
    return;
  }
  Launch launched;
  for (auto _ : state) {
    plappino::store::TestFolder home;
    if (!first) (void)launch(home.path(), nullptr);
    launched = launch(home.path(), nullptr);
    if (!launched.ok) {
      state.SkipWithError("the program did not report that it is ready");
      return;
    }
    state.SetIterationTime(launched.ready_seconds);
  }
  state.counters["idle_rss_MB"] = launched.idle_rss_mb;
  state.counters["toolkit_libs"] = launched.toolkit_libraries;
  state.SetLabel("goal: ready < 25 ms, idle < 20 MB, no toolkit library");
}

void BM_StartUpFirst(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_StartUpFirst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartUpLater(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_StartUpLater)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A first start on a desktop shows the main window; the time is the launch
// to the window on screen, the program's ready message beside it.
void BM_DesktopStartUpToFirstWindow(benchmark::State& state) {
  if (!fs::exists(program()) || !plappino::test::XSession::missing_tools().empty()) {
    state.SkipWithError("no program or no X11 desktop for the benchmark");
    return;
  }
  Launch launched;
  for (auto _ : state) {
    plappino::test::XSession x;
    plappino::store::TestFolder home;
    if (!x.ok()) {
      state.SkipWithError("Xvfb or openbox does not start");
      return;
    }
    launched = launch(home.path(), &x);
    if (!launched.ok) {
      state.SkipWithError("the main window did not show");
      return;
    }
    state.SetIterationTime(launched.window_seconds);
  }
  state.counters["ready_ms"] = launched.ready_seconds * 1000.0;
  state.counters["idle_rss_MB"] = launched.idle_rss_mb;
  state.SetLabel("reported beside the start-up without windows");
}
BENCHMARK(BM_DesktopStartUpToFirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
