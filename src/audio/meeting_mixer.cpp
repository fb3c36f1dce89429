#include "audio/meeting_mixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/finite_samples.h"

namespace plappino::audio {

namespace {

constexpr size_t kFrame = 160;                // 10 ms
constexpr size_t kMicSilentAfter = 8000;      // 0.5 s of waiting system audio
constexpr size_t kMicSilentLag = 4000;        // far end written 0.25 s behind
constexpr size_t kRingCap = 16000;            // 1 s
constexpr size_t kCouplingCap = 3000;
constexpr size_t kCouplingForOffset = 50;
constexpr uint32_t kQuietFramesForSilence = 30;  // 300 ms

// Takes one waiting system sample per microphone sample; first, when the
// microphone delivered nothing while the far end keeps flowing, stands in
// a silent microphone so the far end is still recorded.
std::vector<float> align_system(MeetingMixer& m, std::vector<float>& microphone,
                                std::span<const float> system) {
  for (float sample : system) m.ring.push_back(finite_or_zero(sample));
  if (microphone.empty() && m.ring.size() > kMicSilentAfter) {
    microphone.assign(m.ring.size() - kMicSilentLag, 0.0f);
  }
  std::vector<float> aligned(microphone.size(), 0.0f);
  const size_t available = std::min(aligned.size(), m.ring.size());
  std::copy_n(m.ring.begin(), available, aligned.begin());
  m.ring.erase(m.ring.begin(), m.ring.begin() + static_cast<std::ptrdiff_t>(available));
  if (m.ring.size() > kRingCap) {
    m.ring.erase(m.ring.begin(), m.ring.end() - static_cast<std::ptrdiff_t>(kRingCap));
  }
  return aligned;
}

float approach(float value, float target, float rate) { return value + (target - value) * rate; }

// Updates the frame-rate state (gate, floor, speech level, gain) for one
// frame and returns the factor the microphone should reach at its end.
float frame_factor(MeetingMixer& m, float mic_db, bool has_system, float system_db) {
  const bool far_active = has_system && system_db > -50.0f;
  if (far_active) {
    m.quiet_frames = 0;
  } else if (m.quiet_frames < std::numeric_limits<uint32_t>::max()) {
    ++m.quiet_frames;
  }
  m.peak_hold = std::max(system_db, m.peak_hold - 0.3f);
  if (far_active && mic_db > -90.0f) {
    m.coupling.push_back(mic_db - system_db);
    if (m.coupling.size() > kCouplingCap) m.coupling.pop_front();
  }

  const bool far_silent = m.quiet_frames >= kQuietFramesForSilence;
  const float gate_target =
      far_silent || mic_db > m.peak_hold + m.offset + 6.0f ? 1.0f : 0.25f;
  m.gate = approach(m.gate, gate_target, m.gate > gate_target ? 0.5f : 0.1f);

  m.floor = mic_db < m.floor ? mic_db : m.floor + 0.01f;

  float gain_target = 0.0f;
  if (far_silent) {
    if (mic_db > -65.0f && mic_db > m.floor + 12.0f) {
      m.speech = approach(m.speech, mic_db, mic_db > m.speech ? 0.5f : 0.1f);
    }
    gain_target = std::min(std::max(-26.0f - m.speech, 0.0f), 12.0f);
  }
  m.gain_db = gain_target < m.gain_db ? gain_target : approach(m.gain_db, gain_target, 0.04f);
  return m.gate * std::pow(10.0f, m.gain_db / 20.0f);
}

void update_offset(MeetingMixer& m) {
  if (m.coupling.size() < kCouplingForOffset) return;
  std::vector<float> values(m.coupling.begin(), m.coupling.end());
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  // Levels are never NaN (they are clamped at -100 dB), so `<` is a total order here.
  std::nth_element(values.begin(), middle, values.end());
  m.offset = *middle;
}

}  // namespace

float frame_level_db(std::span<const float> samples) {
  float sum = 0.0f;
  for (float x : samples) sum += x * x;
  const float mean = samples.empty() ? 0.0f : sum / static_cast<float>(samples.size());
  // fmax also maps a NaN mean (a NaN sample) to the floor.
  return 10.0f * std::log10(std::fmax(mean, 1e-10f));
}

float soft_limit(float y) {
  const float magnitude = std::fabs(y);
  if (!(magnitude > 0.7f)) return y;
  return std::copysign(0.7f + 0.3f * std::tanh((magnitude - 0.7f) / 0.3f), y);
}

MixedAudio mix_meeting_audio(MeetingMixer& m, std::vector<float> microphone,
                             std::optional<std::span<const float>> system) {
  MixedAudio result;
  zero_non_finite(microphone);
  if (system) {
    result.system = align_system(m, microphone, *system);
  } else {
    m.ring.clear();
  }
  const bool has_system = system.has_value();

  result.output.resize(microphone.size());
  for (size_t start = 0; start < microphone.size(); start += kFrame) {
    const size_t n = std::min(kFrame, microphone.size() - start);
    const std::span<const float> mic(microphone.data() + start, n);
    const float mic_db = std::fmax(frame_level_db(mic), -100.0f);
    float system_db = -100.0f;
    if (has_system) {
      system_db = std::fmax(frame_level_db({result.system.data() + start, n}), -100.0f);
    }

    const float target = frame_factor(m, mic_db, has_system, system_db);
    const float step = (target - m.gain) / static_cast<float>(n);
    float factor = m.gain;
    for (size_t i = 0; i < n; ++i) {
      factor += step;
      const float far = has_system ? result.system[start + i] : 0.0f;
      result.output[start + i] = soft_limit(factor * mic[i] + far);
    }
    m.gain = target;
  }
  update_offset(m);
  result.microphone = std::move(microphone);
  return result;
}

}  // namespace plappino::audio

