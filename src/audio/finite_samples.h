#pragma once
// A NaN or infinite sample (a faulty device or file) is taken as silence
// before any filter with memory sees it: one such sample would otherwise
// stay in the filter's state and turn everything after it into NaN.
#include <cmath>
#include <span>

namespace plappino::audio {

inline float finite_or_zero(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

inline void zero_non_finite(std::span<float> samples) {
  for (float& sample : samples) sample = finite_or_zero(sample);
}

}  // namespace plappino::audio
