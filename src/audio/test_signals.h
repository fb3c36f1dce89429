#pragma once
// Synthetic signals for the audio tests and benchmarks.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace plappino::audio::test_signals {

inline std::vector<float> sine(double frequency, double amplitude, uint32_t rate, size_t count) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                     static_cast<double>(i) / rate));
  }
  return out;
}

inline std::vector<float> constant(float value, size_t count) {
  return std::vector<float>(count, value);
}

// Amplitude of a constant signal at `db` dB (mean square 10^(db/10)).
inline float constant_at_db(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// Root mean square of samples [from, to).
inline double rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

inline std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace plappino::audio::test_signals
