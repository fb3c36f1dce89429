// The capture's signal path on one core. Each benchmark processes audio in
// the recording thread's 250 ms cycles; the counter "x_realtime" says how
// many seconds of audio one second of processing handles.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "audio/high_pass.h"
#include "audio/levels.h"
#include "audio/meeting_mixer.h"
#include "audio/resampler.h"
#include "audio/segment_writer.h"
#include "audio/test_signals.h"

namespace {

using namespace plappino::audio;

constexpr double kCycleSeconds = 0.25;

void count_realtime(benchmark::State& state, double audio_seconds_per_iteration) {
  state.counters["x_realtime"] = benchmark::Counter(
      audio_seconds_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Resample(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto cycle = test_signals::sine(440, 0.3, rate, static_cast<size_t>(rate * kCycleSeconds));
  auto resampler = design_lowpass(rate);
  for (auto _ : state) benchmark::DoNotOptimize(resample(resampler, cycle));
  count_realtime(state, kCycleSeconds);
}
BENCHMARK(BM_Resample)->Arg(48000)->Arg(44100);

void BM_HighPass(benchmark::State& state) {
  const auto cycle = test_signals::sine(440, 0.3, 16000, 4000);
  HighPass filter;
  for (auto _ : state) {
    auto samples = cycle;
    filter.filter(samples);
    benchmark::DoNotOptimize(samples.data());
  }
  count_realtime(state, kCycleSeconds);
}
BENCHMARK(BM_HighPass);

void BM_MeetingMixer(benchmark::State& state) {
  const auto mic = test_signals::sine(220, 0.1, 16000, 4000);
  const auto system = test_signals::sine(330, 0.2, 16000, 4000);
  MeetingMixer mixer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mix_meeting_audio(mixer, mic, std::span<const float>(system)));
  }
  count_realtime(state, kCycleSeconds);
}
BENCHMARK(BM_MeetingMixer);

class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "plappino-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writing, cutting every 35 s and making each closed part durable; the AAC
// conversion (a child process per part) is left out.
void BM_SegmentWriter(benchmark::State& state) {
  TempFolder folder;
  auto writer = std::move(*open_segment_writer(folder.path()));
  writer.convert = false;
  const auto cycle = test_signals::sine(440, 0.3, 16000, 4000);
  for (auto _ : state) {
    if (!write_segment_samples(writer, cycle)) state.SkipWithError("write failed");
  }
  (void)finish_segments(std::move(writer));
  count_realtime(state, kCycleSeconds);
}
BENCHMARK(BM_SegmentWriter);

void BM_LevelTrack(benchmark::State& state) {
  TempFolder folder;
  auto writer = create_levels_file(folder.path());
  const auto mic = test_signals::sine(220, 0.1, 16000, 4000);
  const auto system = test_signals::sine(330, 0.2, 16000, 4000);
  for (auto _ : state) write_levels(writer, mic, system);
  count_realtime(state, kCycleSeconds);
}
BENCHMARK(BM_LevelTrack);

}  // namespace
