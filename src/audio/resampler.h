#pragma once
// Conversion of one input stream of a fixed rate to 16 kHz mono, chunk by
// chunk. The state keeps the filter history and the interpolation phase, so
// how the stream is cut into chunks never changes the output.
#include <cstdint>
#include <span>
#include <vector>

namespace plappino::audio {

inline constexpr uint32_t kTargetRate = 16000;

struct Resampler16k {
  std::vector<float> taps;      // FIR low-pass, odd count N
  std::vector<float> history;   // the last N - 1 input samples between calls
  std::vector<float> filtered;  // low-passed samples awaiting interpolation
  double position = 0.0;        // read position in `filtered`, in input samples
  uint64_t skip = 0;            // filtered samples still to drop (filter delay)
  uint32_t rate = 1;            // input rate in Hz
};

// A resampler in its initial state for the given input rate (0 counts as 1).
// Above 16 kHz a Blackman-windowed sinc low-pass at 8 kHz precedes the
// interpolation; at or below 16 kHz the filter is a single unit tap.
Resampler16k design_lowpass(uint32_t rate);

// The 16 kHz samples this chunk completes (possibly none).
std::vector<float> resample(Resampler16k& state, std::span<const float> chunk);

}  // namespace plappino::audio
