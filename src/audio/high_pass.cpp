/*
 * Runs a second-order recursive filter over the samples in place, carrying the last two inputs and
 * outputs from call to call.
 */
#include "audio/high_pass.h"

#include "audio/finite_samples.h"

namespace plappino::audio {

namespace {
// kB0 + kB1 + kB2 is 0, so a constant input fades to silence.
constexpr float kB0 = 0.9780305f;
constexpr float kB1 = -1.956061f;
constexpr float kB2 = 0.9780305f;
constexpr float kA1 = -1.9555783f;
constexpr float kA2 = 0.9565437f;
}  // namespace

void HighPass::filter(std::span<float> samples) {
  for (float& sample : samples) {
    const float x = finite_or_zero(sample);
    const float y = kB0 * x + kB1 * x1 + kB2 * x2 - kA1 * y1 - kA2 * y2;
    // The older value moves first; otherwise x2 would receive the new input.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    sample = y;
  }
}

}  // namespace plappino::audio
