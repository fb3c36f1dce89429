#include "audio/meeting_mixer.h"

#include <gtest/gtest.h>

#include "audio/test_signals.h"

namespace plappino::audio {
namespace {

using test_signals::constant;
using test_signals::constant_at_db;

// ---- alignment of the system audio ----

TEST(MeetingMixerAlignment, WithoutSystemInputTheMicrophonePassesAlone) {
  MeetingMixer mixer;
  mixer.ring = {0.1f, 0.2f};
  const auto mic = test_signals::sine(440, 0.2, 16000, 1600);
  const auto mixed = mix_meeting_audio(mixer, mic, std::nullopt);
  EXPECT_TRUE(mixer.ring.empty());
  EXPECT_TRUE(mixed.system.empty());
  EXPECT_EQ(mixed.microphone, mic);
  EXPECT_EQ(mixed.output, mic);  // a loud voice: gate open, no level gain
  EXPECT_EQ(mixer.gate, 1.0f);
}

// Each step: microphone count, system samples delivered (absent = -1);
// expected: microphone count after mixing, system samples mixed, ring left.
struct AlignStep {
  size_t mic;
  long system;
  size_t mixed_mic;
  std::vector<float> first_system;  // first values of the mixed system list
  size_t ring_after;
};

TEST(MeetingMixerAlignment, CaseTable) {
  struct Case {
    const char* name;
    std::vector<AlignStep> steps;
  };
  // System samples are numbered 1, 2, 3, ... in arrival order (scaled), so
  // the mixed list shows which arrived sample met which microphone sample.
  const Case cases[] = {
      {"system lags: missing samples mix as zeros, later ones wait",
       {{1600, 0, 1600, {0.0f, 0.0f}, 0},
        {1600, 3200, 1600, {1, 2}, 1600},
        {1600, 0, 1600, {1601, 1602}, 0}}},
      {"system delivers less than the microphone",
       {{1600, 800, 1600, {1, 2}, 0}}},
      {"microphone silent, ring at 0.5 s: nothing yet",
       {{0, 8000, 0, {}, 8000}}},
      {"microphone silent, ring above 0.5 s: far end written 0.25 s behind",
       {{0, 8001, 4001, {1, 2}, 4000}, {0, 4000, 0, {}, 8000}, {0, 4000, 8000, {4002, 4003}, 4000}}},
      {"ring never holds more than one second",
       {{100, 20000, 100, {1, 2}, 16000}, {16000, 0, 16000, {4001, 4002}, 0}}},
  };
  for (const auto& c : cases) {
    MeetingMixer mixer;
    float next = 1.0f;
    for (size_t s = 0; s < c.steps.size(); ++s) {
      const auto& step = c.steps[s];
      std::vector<float> system;
      for (long i = 0; i < step.system; ++i) system.push_back(next++);
      for (float& v : system) v *= 1e-6f;  // keep the sum far below the limiter
      const auto mixed =
          mix_meeting_audio(mixer, std::vector<float>(step.mic, 0.0f),
                            step.system < 0 ? std::nullopt
                                            : std::optional<std::span<const float>>(system));
      SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(s));
      EXPECT_EQ(mixed.microphone.size(), step.mixed_mic);
      EXPECT_EQ(mixed.system.size(), step.mixed_mic);
      EXPECT_EQ(mixed.output.size(), step.mixed_mic);
      for (size_t i = 0; i < step.first_system.size(); ++i) {
        EXPECT_FLOAT_EQ(mixed.system[i], step.first_system[i] * 1e-6f) << i;
        EXPECT_FLOAT_EQ(mixed.output[i], mixed.system[i]) << i;  // silent microphone
      }
      EXPECT_EQ(mixer.ring.size(), step.ring_after);
    }
  }
}

TEST(MeetingMixerAlignment, PauseDropsOnlyTheWaitingSamples) {
  MeetingMixer mixer;
  const auto system = constant(0.1f, 3200);
  (void)mix_meeting_audio(mixer, constant(0.01f, 1600), std::span<const float>(system));
  const auto offset = mixer.offset;
  const auto quiet = mixer.quiet_frames;
  mixer.pause();
  EXPECT_TRUE(mixer.ring.empty());
  EXPECT_EQ(mixer.offset, offset);
  EXPECT_EQ(mixer.quiet_frames, quiet);
}

// ---- echo gate ----

// The far end talks at -20 dB and reaches the microphone at -45 dB for 50
// frames, one call per frame; then the microphone carries `mic_db`.
MeetingMixer learn_coupling() {
  MeetingMixer mixer;
  const auto system = constant(constant_at_db(-20), 160);
  for (int frame = 0; frame < 50; ++frame) {
    (void)mix_meeting_audio(mixer, constant(constant_at_db(-45), 160),
                            std::span<const float>(system));
  }
  return mixer;
}

TEST(MeetingMixerGate, LearnsHowLoudTheFarEndArrives) {
  const auto mixer = learn_coupling();
  EXPECT_EQ(mixer.coupling.size(), 50u);
  EXPECT_NEAR(mixer.offset, -25.0f, 0.01f);
  EXPECT_NEAR(mixer.peak_hold, -20.0f, 0.01f);
  EXPECT_EQ(mixer.quiet_frames, 0u);
}

TEST(MeetingMixerGate, CaseTable) {
  struct Case {
    const char* name;
    double mic_db;
    bool far_end_talks;
    int frames;
    float gate;
  };
  // After learning the gate is closed (0.25). Threshold while the far end
  // talks: peak_hold (-20) + offset (-25) + 6 = -39 dB. A voice above it
  // opens the gate a tenth of the way per frame (kept to one frame here: a
  // voice that stays while the far end talks is learnt as pickup in turn).
  const Case cases[] = {
      {"pickup of the far end only", -45, true, 120, 0.25f},
      {"own voice just below the threshold", -40, true, 120, 0.25f},
      {"own voice clearly above the pickup", -30, true, 1, 0.325f},
      {"far end silent for 300 ms", -45, false, 120, 1.0f},
  };
  for (const auto& c : cases) {
    auto mixer = learn_coupling();
    const auto system = constant(c.far_end_talks ? constant_at_db(-20) : 0.0f, 160);
    MixedAudio mixed;
    for (int frame = 0; frame < c.frames; ++frame) {
      mixed = mix_meeting_audio(mixer, constant(constant_at_db(c.mic_db), 160),
                                std::span<const float>(system));
    }
    EXPECT_NEAR(mixer.gate, c.gate, 1e-3f) << c.name;
    const float expected = mixer.gain * constant_at_db(c.mic_db) + system.back();
    EXPECT_NEAR(mixed.output.back(), expected, 1e-6f) << c.name;
  }
}

TEST(MeetingMixerGate, ClosesFastAndOpensSlowly) {
  auto mixer = learn_coupling();
  mixer.gate = 1.0f;
  const auto system = constant(constant_at_db(-20), 160);
  (void)mix_meeting_audio(mixer, constant(constant_at_db(-45), 160), std::span<const float>(system));
  EXPECT_NEAR(mixer.gate, 0.625f, 1e-6f);  // half the way down to 0.25
  (void)mix_meeting_audio(mixer, constant(constant_at_db(-20), 160), std::span<const float>(system));
  EXPECT_NEAR(mixer.gate, 0.6625f, 1e-6f);  // a tenth of the way up
}

// ---- level control ----

TEST(MeetingMixerLevel, LiftsAQuietVoiceSlowlyUpToTwelveDecibels) {
  MeetingMixer mixer;
  const auto mic = constant(constant_at_db(-40), 160);
  float previous = 0.0f;
  for (int frame = 1; frame <= 1000; ++frame) {
    (void)mix_meeting_audio(mixer, mic, std::nullopt);
    ASSERT_GE(mixer.gain_db, previous);
    ASSERT_LE(mixer.gain_db, 12.0f);
    ASSERT_LE(mixer.gain_db - previous, 0.04f * 12.0f + 1e-4f);  // 4 % of the distance
    previous = mixer.gain_db;
  }
  EXPECT_NEAR(mixer.speech, -40.0f, 0.01f);
  EXPECT_NEAR(mixer.gain_db, 12.0f, 0.01f);
}

TEST(MeetingMixerLevel, ASteadySoundBecomesNoiseFloorAfterEighteenSeconds) {
  MeetingMixer mixer;
  const auto mic = constant(constant_at_db(-40), 160);
  for (int frame = 0; frame < 1900; ++frame) (void)mix_meeting_audio(mixer, mic, std::nullopt);
  EXPECT_NEAR(mixer.floor, -70.0f + 1900 * 0.01f, 0.1f);
  mixer.speech = -30.0f;  // no longer speech: stays put
  (void)mix_meeting_audio(mixer, mic, std::nullopt);
  EXPECT_EQ(mixer.speech, -30.0f);
}

TEST(MeetingMixerLevel, GainFallsAtOnceForALoudVoiceOrTheFarEnd) {
  struct Case {
    const char* name;
    double mic_db;
    float system;
  };
  const Case cases[] = {{"loud voice", -10, 0.0f}, {"far end talks", -40, 0.1f}};
  for (const auto& c : cases) {
    MeetingMixer mixer;
    mixer.gain_db = 12.0f;
    mixer.speech = -40.0f;
    const auto system = constant(c.system, 160);
    (void)mix_meeting_audio(mixer, constant(constant_at_db(c.mic_db), 160),
                            std::span<const float>(system));
    EXPECT_EQ(mixer.gain_db, 0.0f) << c.name;
  }
}

TEST(MeetingMixerLevel, FactorMovesSmoothlyWithinAFrame) {
  MeetingMixer mixer;
  mixer.gate = 0.25f;
  mixer.gain = 0.25f;
  const auto mixed = mix_meeting_audio(mixer, constant(0.5f, 160), std::nullopt);
  // The gate opens by a tenth (0.325); the factor climbs in 160 equal steps.
  EXPECT_NEAR(mixed.output.front(), 0.5f * (0.25f + 0.075f / 160), 1e-6f);
  EXPECT_NEAR(mixed.output.back(), 0.5f * 0.325f, 1e-6f);
  for (size_t i = 1; i < mixed.output.size(); ++i) ASSERT_GT(mixed.output[i], mixed.output[i - 1]);
}

// ---- limiter ----

TEST(MeetingMixerLimiter, CaseTable) {
  const std::pair<float, float> cases[] = {
      {0.0f, 0.0f}, {0.5f, 0.5f}, {0.7f, 0.7f}, {-0.7f, -0.7f},
      {2.0f, 0.99990f}, {-2.0f, -0.99990f}, {0.8f, 0.7f + 0.3f * std::tanh(1.0f / 3.0f)},
  };
  for (const auto& [in, out] : cases) EXPECT_NEAR(soft_limit(in), out, 2e-5f) << in;
  for (float y : {1.0f, 2.0f, 3.0f, -3.0f}) EXPECT_LT(std::fabs(soft_limit(y)), 1.0f) << y;
}

TEST(MeetingMixerLimiter, LoudSumStaysBelowFullScale) {
  MeetingMixer mixer;
  const auto system = constant(1.0f, 160);
  const auto mixed = mix_meeting_audio(mixer, constant(1.0f, 160), std::span<const float>(system));
  for (float y : mixed.output) {
    ASSERT_LT(y, 1.0f);
    ASSERT_NEAR(y, 0.9999f, 1e-4f);
  }
}

// A NaN or infinite sample on either input is mixed as silence, so the
// mixer's state and the audio after it go on as without it.
TEST(MeetingMixer, NonFiniteSamplesAreMixedAsSilence) {
  const auto mic = test_signals::sine(440, 0.2, 16000, 3200);
  const auto system = test_signals::sine(300, 0.1, 16000, 3200);
  MeetingMixer clean;
  (void)mix_meeting_audio(clean, mic, std::span<const float>(system));
  const auto expected = mix_meeting_audio(clean, mic, std::span<const float>(system));

  for (float value : {std::nanf(""), INFINITY, -INFINITY}) {
    for (bool on_system : {false, true}) {
      MeetingMixer faulty;
      auto bad_mic = mic, bad_system = system;
      (on_system ? bad_system : bad_mic)[5] = value;
      const auto first = mix_meeting_audio(faulty, bad_mic, std::span<const float>(bad_system));
      const auto later = mix_meeting_audio(faulty, mic, std::span<const float>(system));
      const std::string where = std::to_string(value) + (on_system ? " on the system input" : " on the microphone");
      for (float y : first.output) ASSERT_TRUE(std::isfinite(y)) << where;
      EXPECT_EQ((on_system ? first.system : first.microphone)[5], 0.0f) << where;
      EXPECT_NEAR(test_signals::rms(later.output, 0, later.output.size()),
                  test_signals::rms(expected.output, 0, expected.output.size()), 1e-4)
          << where;
    }
  }
}

}  // namespace
}  // namespace plappino::audio
