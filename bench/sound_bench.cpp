// The capture chain end to end through start_capture and stop_capture, on
// the simulated sound machine and on a private PulseAudio daemon: the
// counter "cpu_ms_per_audio_s" is the CPU time of this process (every
// thread: the sound system's, the microphone's, the recording thread) per
// second of recorded audio. The daemon's own CPU time is not counted.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "audio/capture.h"
#include "audio/input_devices.h"
#include "platform/sound_backend.h"
#include "platform/sound_machine.h"
#include "store/test_folder.h"
#include "support/pulse_daemon.h"
#include "support/speech_wav.h"

namespace {

using namespace plappino;
using namespace std::chrono_literals;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Records dictations of three seconds each and counts CPU time per audio second.
void measure_captures(benchmark::State& state) {
  double cpu = 0, audio = 0;
  audio::CaptureDeps deps;
  deps.convert_segments = false;  // the AAC child process is not the chain's
  audio::set_preferred_mic("");
  for (auto _ : state) {
    store::TestFolder temp;
    const double before = cpu_seconds();
    auto handle = audio::start_capture(temp / "rec", false, deps);
    if (!handle) return state.SkipWithError(handle.error().c_str());
    std::this_thread::sleep_for(3s);
    auto result = audio::stop_capture(*handle);
    if (!result) return state.SkipWithError(result.error().c_str());
    cpu += cpu_seconds() - before;
    audio += result->seconds;
  }
  if (audio > 0) state.counters["cpu_ms_per_audio_s"] = cpu * 1000 / audio;
}

void BM_CaptureSimulated(benchmark::State& state) {
  namespace sm = platform::sound_machine;
  platform::use_simulated_backend();
  platform::Signal tone;
  tone.kind = platform::Signal::Kind::tone;
  test::use_microphone(tone, 48000);
  measure_captures(state);
  sm::reset();
}
BENCHMARK(BM_CaptureSimulated)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

void BM_CapturePulse(benchmark::State& state) {
  auto daemon = test::PulseDaemon::start();
  if (!daemon) return state.SkipWithError(("no private PulseAudio daemon: " + daemon.error()).c_str());
  if (auto used = platform::use_pulse_backend(); !used) return state.SkipWithError(used.error().c_str());
  measure_captures(state);
  platform::use_simulated_backend();
}
BENCHMARK(BM_CapturePulse)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
