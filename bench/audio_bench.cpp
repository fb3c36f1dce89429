// The capture's signal path on one core. Each benchmark processes audio in
// the recording thread's 250 ms cycles; the counter "x_realtime" says how
// many seconds of audio one second of processing handles. The resampler
// alone is measured beside other libraries in resampler_bench.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "audio/high_pass.h"
#include "audio/levels.h"
#include "audio/meeting_mixer.h"
#include "audio/recording_thread.h"
#include "audio/resampler.h"
#include "audio/segment_writer.h"
#include "audio/test_signals.h"
#include "speech_signal.h"

namespace {

using namespace plappino::audio;

constexpr double kCycleSeconds = 0.25;

void count_realtime(benchmark::State& state, double audio_seconds_per_iteration) {
  state.counters["x_realtime"] = benchmark::Counter(
      audio_seconds_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}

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

// A dictation's cycle at 48 kHz: resampling the microphone, the high-pass
// and the segments (without the AAC conversion, a child process per part).
void BM_CaptureChain48k(benchmark::State& state) {
  TempFolder folder;
  const auto mic = plappino::bench::speechlike(48000, kCycleSeconds);
  auto resampler = design_lowpass(48000);
  Pipeline pipeline{std::move(*open_segment_writer(folder.path())), HighPass{}, std::nullopt, std::nullopt};
  pipeline.writer.convert = false;
  SharedStatus status;
  const CaptureDeps deps;
  for (auto _ : state) {
    auto done = process_chunk(pipeline, resample(resampler, mic), std::nullopt, status, folder.path(), deps);
    if (!done) state.SkipWithError("write failed");
  }
  (void)finish_segments(std::move(pipeline.writer));
  count_realtime(state, kCycleSeconds);
}
BENCHMARK(BM_CaptureChain48k);

// A meeting's cycle: the microphone and the computer's sound at 48 kHz,
// each resampled, mixed, the level track and the segments.
void BM_MeetingCycle48k(benchmark::State& state) {
  TempFolder folder;
  const auto mic = plappino::bench::speechlike(48000, kCycleSeconds);
  const auto far_end = plappino::bench::speechlike(48000, 2 * kCycleSeconds);
  const std::vector<float> system(far_end.begin() + static_cast<std::ptrdiff_t>(mic.size()), far_end.end());
  auto mic_resampler = design_lowpass(48000);
  auto system_resampler = design_lowpass(48000);
  Pipeline pipeline{std::move(*open_segment_writer(folder.path())), std::nullopt, MeetingMixer{},
                    create_levels_file(folder.path())};
  pipeline.writer.convert = false;
  SharedStatus status;
  const CaptureDeps deps;
  for (auto _ : state) {
    auto done = process_chunk(pipeline, resample(mic_resampler, mic), resample(system_resampler, system), status,
                              folder.path(), deps);
    if (!done) state.SkipWithError("write failed");
  }
  (void)finish_segments(std::move(pipeline.writer));
  count_realtime(state, kCycleSeconds);
}
BENCHMARK(BM_MeetingCycle48k);

}  // namespace
