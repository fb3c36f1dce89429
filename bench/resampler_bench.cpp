// The resampler beside two widely used libraries, each converting the same
// speech-like signal at 48 and 44.1 kHz to 16 kHz in the recording thread's
// 250 ms cycles, as a stream, on one core. "x_realtime" says how many
// seconds of audio one second of processing converts.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <vector>

#include "audio/resampler.h"
#include "speech_signal.h"

namespace {

using plappino::audio::kTargetRate;

// One cycle is 12,000 samples at 48 kHz and 11,025 at 44.1 kHz. Both are whole numbers, so the
// cast in Cycles cuts nothing off and the seconds counted per iteration are exact.
constexpr double kCycleSeconds = 0.25;
// Ten seconds hold exactly 40 cycles, so no tail of the signal is left out when the reading goes
// round.
constexpr double kSignalSeconds = 10.0;

// The signal cut into cycles; each benchmark goes round it again and again.
struct Cycles {
  std::vector<float> signal;
  size_t cycle = 0;
  size_t next = 0;

  explicit Cycles(uint32_t rate)
      : signal(plappino::bench::speechlike(rate, kSignalSeconds)),
        cycle(static_cast<size_t>(rate * kCycleSeconds)) {}

  // The pointer leads into `signal` and stays valid while this object lives. At 48 kHz the 40th
  // take leaves `next` at 480,000; another 12,000 would pass the end, so the 41st starts at 0
  // again. The signal must be at least one cycle long.
  const float* take() {
    if (next + cycle > signal.size()) next = 0;
    const float* at = signal.data() + next;
    next += cycle;
    return at;
  }
};

void count_realtime(benchmark::State& state) {
  // The library multiplies the value by the iterations and divides by the measured time: 100
  // cycles in 0.5 s give 0.25 * 100 / 0.5 = 50.
  state.counters["x_realtime"] =
      benchmark::Counter(kCycleSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Resampler16k(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  Cycles input(rate);
  // Designed once, outside the timing, and passed to every call, so the loop measures conversion
  // alone.
  auto resampler = plappino::audio::design_lowpass(rate);
  for (auto _ : state) {
    const float* chunk = input.take();
    benchmark::DoNotOptimize(plappino::audio::resample(resampler, {chunk, input.cycle}));
  }
  count_realtime(state);
}
BENCHMARK(BM_Resampler16k)->ArgName("rate")->Arg(48000)->Arg(44100);

void BM_Soxr(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto recipe = static_cast<unsigned long>(state.range(1));
  Cycles input(rate);
  // With one channel, interleaved samples are a plain float array, the same layout `take` hands
  // out.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
  const soxr_runtime_spec_t one_thread = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(rate, kTargetRate, 1, &error, &io, &quality, &one_thread);
  if (error) {
    state.SkipWithError(error);
    return;
  }
  // As long as the input, which is ample when the rate goes down: 12,000 samples at 48 kHz become
  // about 4,000.
  std::vector<float> out(input.cycle);
  for (auto _ : state) {
    size_t done = 0;
    size_t produced = 0;
    error = soxr_process(soxr, input.take(), input.cycle, &done, out.data(), out.size(), &produced);
    if (error) state.SkipWithError(error);
    benchmark::DoNotOptimize(out.data());
  }
  soxr_delete(soxr);
  count_realtime(state);
}
BENCHMARK(BM_Soxr)
    ->ArgNames({"rate", "quality"})
    ->Args({48000, SOXR_HQ})
    ->Args({44100, SOXR_HQ})
    ->Args({48000, SOXR_VHQ})
    ->Args({44100, SOXR_VHQ});

void BM_Samplerate(benchmark::State& state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto converter = static_cast<int>(state.range(1));
  Cycles input(rate);
  int error = 0;
  SRC_STATE* src = src_new(converter, 1, &error);
  if (!src) {
    state.SkipWithError(src_strerror(error));
    return;
  }
  std::vector<float> out(input.cycle);
  for (auto _ : state) {
    // The empty braces also zero end_of_input, so each chunk counts as the middle of a stream and
    // the filter's history carries over to the next.
    SRC_DATA data{};
    data.data_in = input.take();
    data.input_frames = static_cast<long>(input.cycle);
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    // libsamplerate wants output rate over input rate, so 48 kHz to 16 kHz is one third.
    data.src_ratio = static_cast<double>(kTargetRate) / rate;
    if (int failed = src_process(src, &data)) state.SkipWithError(src_strerror(failed));
    benchmark::DoNotOptimize(out.data());
  }
  src_delete(src);
  count_realtime(state);
}
BENCHMARK(BM_Samplerate)
    ->ArgNames({"rate", "converter"})
    ->Args({48000, SRC_SINC_FASTEST})
    ->Args({44100, SRC_SINC_FASTEST})
    ->Args({48000, SRC_SINC_MEDIUM_QUALITY})
    ->Args({44100, SRC_SINC_MEDIUM_QUALITY})
    ->Args({48000, SRC_SINC_BEST_QUALITY})
    ->Args({44100, SRC_SINC_BEST_QUALITY});

}  // namespace
