#pragma once
// The fixed 80 Hz high-pass of a dictation: a second-order Butterworth
// section at 16 kHz that removes rumble below speech.
#include <span>

namespace plappino::audio {

struct HighPass {
  float x1 = 0.0f, x2 = 0.0f;  // previous inputs
  float y1 = 0.0f, y2 = 0.0f;  // previous outputs

  // Filters the samples in place, continuing from the previous call.
  void filter(std::span<float> samples);
  // Forgets the history (after a pause the next samples start afresh).
  void reset() { *this = HighPass{}; }
};

}  // namespace plappino::audio
