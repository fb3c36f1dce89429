// The desktop program at rest: started on an X display of the benchmark's
// own, its main window shown by a first start and then closed (both windows
// made once, both hidden), then left alone. What the program and its web
// processes hold (summed PSS) and the processor time they spend in 30 s.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "base/subprocess.h"
#include "process_tree.h"
#include "store/test_folder.h"
#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for the pages to load and the web process to settle after
// the window closed.
constexpr auto kSettle = 15s;
constexpr auto kRest = 30s;

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "plappino"; }

bool main_window_shows(const plappino::test::XSession& x) {
  const auto found = x.run({"xdotool", "search", "--onlyvisible", "--name", "^Plappino$"});
  return found && !found->empty();
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

void BM_DesktopAtRest(benchmark::State& state) {
  using namespace plappino;
  if (!fs::exists(program()) || !test::XSession::missing_tools().empty()) {
    state.SkipWithError("no program or no X11 desktop for the benchmark");
    return;
  }
  for (auto _ : state) {
    test::XSession x;
    store::TestFolder home;
    if (!x.ok()) {
      state.SkipWithError("Xvfb or openbox does not start");
      return;
    }
    SpawnOptions options;
    options.argv = {program().string()};
    options.env = {x.display_env(), x.bus_env(), "HOME=" + home.path().string(),
                   "XDG_RUNTIME_DIR=" + home.path().string(), "PATH=" + std::string(std::getenv("PATH")),
                   "LANG=C.UTF-8"};
    auto child = Child::start(options);
    if (!child) {
      state.SkipWithError("the program does not start");
      return;
    }
    // A first start shows the main window; the person closes it.
    const bool shown = wait_until([&] { return main_window_shows(x); }, 120s);
    std::this_thread::sleep_for(5s);
    const bool closed =
        shown && x.run({"xdotool", "search", "--onlyvisible", "--name", "^Plappino$", "windowactivate", "--sync"}) &&
        x.key("alt+F4") && wait_until([&] { return !main_window_shows(x); }, 30s);
    if (!closed) {
      child->kill(15);
      (void)child->wait_for(10s);
      state.SkipWithError("the main window did not show and close");
      return;
    }
    std::this_thread::sleep_for(kSettle);

    const pid_t pid = child->pid();
    const auto tree = bench::process_tree(pid);
    std::map<pid_t, long> ticks_before;
    for (pid_t p : tree) ticks_before[p] = bench::cpu_ticks(p);
    std::this_thread::sleep_for(kRest);
    long program_ticks = 0;
    long other_ticks = 0;
    double program_pss = 0;
    double other_pss = 0;
    for (pid_t p : tree) {
      const long spent = bench::cpu_ticks(p) - ticks_before[p];
      const double pss = bench::pss_mb(p);
      (p == pid ? program_ticks : other_ticks) += spent;
      (p == pid ? program_pss : other_pss) += pss;
      std::fprintf(stderr, "  %-24s %8.1f MB PSS %4ld ticks\n", bench::command_name(p).c_str(), pss, spent);
    }
    state.counters["pss_MB"] = program_pss + other_pss;
    state.counters["program_pss_MB"] = program_pss;
    state.counters["ticks_30s"] = static_cast<double>(program_ticks + other_ticks);
    state.counters["program_ticks_30s"] = static_cast<double>(program_ticks);
    state.counters["processes"] = static_cast<double>(tree.size());
    state.SetLabel("goal: PSS < 200 MB, 0 ticks in 30 s");
    state.SetIterationTime(kRest.count());
    child->kill(15);
    if (!child->wait_for(30s)) child->kill();
  }
}
BENCHMARK(BM_DesktopAtRest)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
