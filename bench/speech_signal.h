#pragma once
// A speech-like test signal for the benchmarks: a voiced sound whose pitch
// glides between 100 and 220 Hz, with harmonics up to well above 8 kHz
// (what the low-pass must remove), shaped into syllables of about 200 ms
// with pauses between words, over a little background noise.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace plappino::bench {

inline std::vector<float> speechlike(uint32_t rate, double seconds) {
  constexpr double pi = std::numbers::pi;
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  std::mt19937 noise(7);
  std::normal_distribution<float> background(0.0f, 0.003f);
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double pitch = 160.0 + 60.0 * std::sin(2 * pi * 0.7 * t);
    phase += 2 * pi * pitch / rate;
    double voiced = 0.0;
    for (int h = 1; h <= 60 && h * pitch < rate / 2.0; ++h) voiced += std::sin(h * phase) / h;
    const double syllable = std::max(0.0, std::sin(2 * pi * 2.5 * t));
    const bool word_pause = std::fmod(t, 1.6) > 1.2;
    out[i] = static_cast<float>(word_pause ? 0.0 : 0.25 * syllable * voiced) + background(noise);
  }
  return out;
}

}  // namespace plappino::bench
