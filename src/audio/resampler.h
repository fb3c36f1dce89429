#pragma once
// Conversion of one input stream of a fixed rate to 16 kHz mono, chunk by
// chunk. The state keeps the filter's input and the interpolation phase, so
// how the stream is cut into chunks never changes the output.
#include <cstdint>
#include <span>
#include <vector>

namespace plappino::audio {

inline constexpr uint32_t kTargetRate = 16000;

// The output is the low-passed input, linearly interpolated at steps of
// rate / 16000 input samples. Only the low-passed samples that an output
// reads are computed: at 48 kHz one in three, and none between outputs.
struct Resampler16k {
  std::vector<float> taps;  // FIR low-pass, odd count N
  // Input from the first sample that the filtered sample at `position`
  // reads. Low-passed sample i (counted from the front) is the sum of
  // window[i + j] * taps[j]; it exists once window[i + N - 1] does. At the
  // start (N - 1) / 2 zeros stand for the silence before the stream; the
  // filter's other (N - 1) / 2 samples of delay are never produced, so
  // output 0 lines up with input 0.
  std::vector<float> window;
  double position = 0.0;  // read position among the low-passed samples, in input samples
  uint32_t rate = 1;      // input rate in Hz
};

// A resampler in its initial state for the given input rate (0 counts as 1).
// Above 16 kHz a Blackman-windowed sinc low-pass at 8 kHz precedes the
// interpolation; at or below 16 kHz the filter is a single unit tap.
Resampler16k design_lowpass(uint32_t rate);

// The 16 kHz samples this chunk completes (possibly none).
std::vector<float> resample(Resampler16k& state, std::span<const float> chunk);

}  // namespace plappino::audio
