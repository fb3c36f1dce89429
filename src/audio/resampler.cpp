#include "audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plappino::audio {

namespace {

std::vector<float> windowed_sinc_taps(uint32_t rate) {
  const double r = rate;
  auto count = static_cast<uint64_t>(std::ceil(5.5 * r / 2000.0)) | 1u;
  const double centre = static_cast<double>(count - 1) / 2.0;
  const double cutoff = 8000.0 / r;
  const double span = static_cast<double>(count - 1);
  constexpr double pi = std::numbers::pi;

  std::vector<double> taps(count);
  double sum = 0.0;
  for (uint64_t j = 0; j < count; ++j) {
    const double d = static_cast<double>(j) - centre;
    const double sinc = d != 0.0 ? std::sin(2.0 * pi * cutoff * d) / (pi * d) : 2.0 * cutoff;
    const double jj = static_cast<double>(j);
    const double window =
        0.42 - 0.5 * std::cos(2.0 * pi * jj / span) + 0.08 * std::cos(4.0 * pi * jj / span);
    taps[j] = window * sinc;
    sum += taps[j];
  }
  std::vector<float> result(count);
  for (uint64_t j = 0; j < count; ++j) result[j] = static_cast<float>(taps[j] / sum);
  return result;
}

// Runs the FIR over the history, one output per new input sample, dropping
// the first (N - 1) / 2 outputs so output 0 lines up with input 0.
void filter_into(Resampler16k& s) {
  const size_t n = s.taps.size();
  if (s.history.size() < n) return;
  const size_t outputs = s.history.size() - n + 1;
  const float* taps = s.taps.data();
  for (size_t i = 0; i < outputs; ++i) {
    const float* x = s.history.data() + i;
    float y = 0.0f;
    for (size_t j = 0; j < n; ++j) y += x[j] * taps[j];
    if (s.skip > 0) {
      --s.skip;
    } else {
      s.filtered.push_back(y);
    }
  }
  s.history.erase(s.history.begin(), s.history.begin() + static_cast<std::ptrdiff_t>(outputs));
}

size_t whole_part(double position) {
  return position > 0.0 ? static_cast<size_t>(position) : 0;
}

}  // namespace

Resampler16k design_lowpass(uint32_t rate) {
  Resampler16k s;
  s.rate = std::max<uint32_t>(rate, 1);
  if (s.rate <= kTargetRate) {
    s.taps = {1.0f};
  } else {
    s.taps = windowed_sinc_taps(s.rate);
  }
  s.history.assign(s.taps.size() - 1, 0.0f);
  s.skip = (s.taps.size() - 1) / 2;
  return s;
}

std::vector<float> resample(Resampler16k& s, std::span<const float> chunk) {
  if (s.rate == kTargetRate) return {chunk.begin(), chunk.end()};

  s.history.insert(s.history.end(), chunk.begin(), chunk.end());
  filter_into(s);

  const double step = static_cast<double>(s.rate) / kTargetRate;
  std::vector<float> out;
  out.reserve(static_cast<size_t>(static_cast<double>(s.filtered.size()) / step) + 1);
  size_t k = whole_part(s.position);
  while (k + 1 < s.filtered.size()) {
    const auto frac = static_cast<float>(s.position - static_cast<double>(k));
    out.push_back((1.0f - frac) * s.filtered[k] + frac * s.filtered[k + 1]);
    s.position += step;
    k = whole_part(s.position);
  }
  const size_t consumed = std::min(k, s.filtered.size());
  s.filtered.erase(s.filtered.begin(), s.filtered.begin() + static_cast<std::ptrdiff_t>(consumed));
  s.position -= static_cast<double>(consumed);
  return out;
}

}  // namespace plappino::audio
