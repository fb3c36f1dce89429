// The program from its launch to the message that it is ready, and the
// memory it holds once it idles. Each launch gets a data folder of its own
// (HOME); "first" is a first start on a fresh folder, "later" a start with
// the folder a first start left. The program is the one built beside the
// benchmarks; each launch is ended with SIGTERM after the measurement.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "store/test_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kIdle = std::chrono::milliseconds(1000);

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "plappino"; }

struct Launch {
  double ready_seconds = 0.0;
  double idle_rss_mb = 0.0;
  bool ok = false;
};

double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

Launch launch(const fs::path& home) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("HOME=")) env_text.emplace_back(*e);
  env_text.push_back("HOME=" + home.string());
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
    std::this_thread::sleep_for(kIdle);
    result.idle_rss_mb = resident_mb(pid);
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
  double rss = 0.0;
  for (auto _ : state) {
    plappino::store::TestFolder home;
    if (!first) (void)launch(home.path());
    const auto launched = launch(home.path());
    if (!launched.ok) {
      state.SkipWithError("the program did not report that it is ready");
      return;
    }
    state.SetIterationTime(launched.ready_seconds);
    rss = launched.idle_rss_mb;
  }
  state.counters["idle_rss_MB"] = rss;
}

void BM_StartUpFirst(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_StartUpFirst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartUpLater(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_StartUpLater)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
