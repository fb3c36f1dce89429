// `plappino --datei` with a WAV of one hour, against the tests' fake server:
// the program's peak memory (its resident set at the highest) and the time
// the whole run takes. The program is the one built beside the benchmarks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/wav.h"
#include "store/test_folder.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"

// Writes the WAV once, then for each iteration spawns the program on it with a new home folder and
// waits for it to end. Exit status, peak memory and wall time come back in one `Run`: the time
// becomes the iteration's manual time, the peak a counter, and a nonzero status stops the
// benchmark with an error. The fake server must stay alive until the child has ended, since the
// child is given its address.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace plappino;

constexpr std::uint32_t kRate = 16000;

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "plappino"; }

// Speech-like, a minute at a time: a second of a tone, a second of silence.
void write_long_wav(const fs::path& path, std::uint64_t seconds) {
  std::ofstream out(path, std::ios::binary);
  // The header comes first and counts samples: 3600 s * 16000 = 57,600,000.
  const auto header = audio::wav_header(seconds * kRate);
  out.write(reinterpret_cast<const char*>(header.data()), header.size());
  std::vector<std::int16_t> minute(60 * kRate);
  for (std::size_t i = 0; i < minute.size(); ++i) {
    const double t = double(i) / kRate;
    // Even seconds sound, odd ones are silent: t = 1.5 gives 1 % 2, so 0. At 300 whole cycles a
    // second, the tone meets the silence without a jump.
    minute[i] = std::size_t(t) % 2 ? 0 : audio::sample_to_i16(float(0.4 * std::sin(2 * std::numbers::pi * 300 * t)));
  }
  // Only whole minutes are written, so `seconds` must be a multiple of 60 to match the header.
  for (std::uint64_t m = 0; m < seconds / 60; ++m)
    out.write(reinterpret_cast<const char*>(minute.data()), std::streamsize(2 * minute.size()));
}

struct Run {
  // Stays -1 when the spawn fails or a signal ends the program.
  int status = -1;
  double peak_mb = 0.0;
  double seconds = 0.0;
};

Run dictate(const fs::path& wav, const fs::path& home, const std::string& server) {
  std::vector<std::string> env_text = {"HOME=" + home.string(), "VOXHAFEN_API=" + server, "LANG=C.UTF-8"};
  std::vector<char*> env;
  // These pointers reach into `env_text`, which must stay unchanged until the spawn. The child
  // inherits no other variables.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string path = program().string();
  std::string datei = "--datei", file = wav.string();
  char* argv[] = {const_cast<char*>(path.c_str()), datei.data(), file.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Run run;
  pid_t pid = 0;
  const auto started = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  // `wait4` reports the usage of this child, apart from the benchmark's own memory.
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Linux gives `ru_maxrss` in kilobytes: 204800 becomes 200 MB.
  run.peak_mb = double(usage.ru_maxrss) / 1024.0;
  return run;
}

void BM_FileDictationOfOneHour(benchmark::State& state) {
  if (!fs::exists(program())) {
    state.SkipWithError("the program is not built beside the benchmarks");
    return;
  }
  store::TestFolder folder;
  const auto wav = folder / "hour.wav";
  write_long_wav(wav, 3600);
  test::FakeServer server;
  test::FakeTranscription transcription(server);
  Run run;
  for (auto _ : state) {
    store::TestFolder home;
    run = dictate(wav, home.path(), server.base());
    if (run.status != 0) {
      state.SkipWithError("the file dictation failed");
      return;
    }
    state.SetIterationTime(run.seconds);
  }
  state.counters["peak_rss_MB"] = run.peak_mb;
}
BENCHMARK(BM_FileDictationOfOneHour)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
