#pragma once
// Mixing of a meeting: the microphone (near end) and the computer's own
// sound (far end) become one track. The far end also reaches the microphone
// through the speakers; an echo gate lowers the microphone while the far end
// talks unless the microphone is clearly louder than that pickup, a level
// control lifts a quiet voice while the far end is silent, and a soft limiter
// keeps the sum below full scale. The state runs on across calls.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace plappino::audio {

struct MeetingMixer {
  std::deque<float> ring;      // system samples waiting to be mixed
  std::deque<float> coupling;  // microphone minus system level (dB) while the far end talks
  float offset = -30.0f;       // far-end pickup relative to the system signal (dB)
  float peak_hold = -100.0f;   // system level with a slow decay (dB)
  uint32_t quiet_frames = 30;  // frames since the far end was last active
  float gate = 1.0f;           // echo-gate factor
  float floor = -70.0f;        // microphone noise floor (dB)
  float speech = -26.0f;       // microphone speech level (dB)
  float gain_db = 0.0f;        // level-control gain, smoothed
  float gain = 1.0f;           // linear factor at the end of the last frame

  // A pause drops the waiting system samples; everything learnt stays.
  void pause() { ring.clear(); }
};

struct MixedAudio {
  std::vector<float> microphone;  // the microphone samples that were mixed
  std::vector<float> system;      // one per microphone sample, or none without system input
  std::vector<float> output;      // one per microphone sample
};

// Mixes one cycle. `system` absent means no system-audio input exists; an
// empty span means it exists but delivered nothing this cycle.
MixedAudio mix_meeting_audio(MeetingMixer& mixer, std::vector<float> microphone,
                             std::optional<std::span<const float>> system);

// 10·log10 of the mean square, never below -100 dB (also for no samples).
float frame_level_db(std::span<const float> samples);

// Soft limiter: unchanged up to 0.7, then bent so |y| stays below 1.0.
float soft_limit(float y);

}  // namespace plappino::audio
