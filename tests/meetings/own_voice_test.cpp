// The person's own voice told from a real meeting recording: the simulated
// microphone and the computer's sound take turns, the capture writes its
// level track, and the lines at the turns find the microphone's speaker.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/capture.h"
#include "audio/input_devices.h"
#include "audio/levels.h"
#include "platform/screen_capture.h"
#include "platform/sound_machine.h"
#include "recordings/speakers.h"
#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

namespace sm = platform::sound_machine;

constexpr double kRate = 48'000;
constexpr double kTurn = 2.5;      // the person speaks first, then the far end
constexpr double kFarEndEnd = 9.5;
constexpr double kLength = 10.0;

// A tone between `from` and `to` seconds, silence elsewhere, played once.
platform::Signal tone_between(double from, double to, double frequency) {
  platform::Signal signal;
  signal.kind = platform::Signal::Kind::frames;
  signal.once = true;
  signal.frames.resize(static_cast<std::size_t>(kLength * kRate));
  for (std::size_t i = 0; i < signal.frames.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    if (t >= from && t < to) signal.frames[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * frequency * t));
  }
  return signal;
}

TEST(OwnVoice, TheMicrophonesTurnIsThePerson) {
  sm::reset();
  sm::clear();
  platform::screen_capture_sim::reset();
  audio::set_preferred_mic("");
  platform::DeviceSpec mic;
  mic.name = u"Testmikrofon";
  mic.uid = "test-mic";
  mic.input_channels = 1;
  mic.nominal_rate = kRate;
  mic.input = tone_between(0, kTurn, 300);
  sm::set_default_input(sm::add_device(mic));
  platform::SystemAudioSpec system;
  system.signal = tone_between(kTurn, kFarEndEnd, 700);
  sm::set_system_audio(system);

  store::TestFolder temp;
  const auto folder = temp / "meeting";
  audio::CaptureDeps deps;
  deps.convert_segments = false;
  deps.keep_awake = [] { return platform::KeepAwake{}; };
  auto capture = audio::start_capture(folder, true, deps);
  ASSERT_TRUE(capture.has_value()) << capture.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kLength * 1000)));
  ASSERT_TRUE(audio::stop_capture(*capture).has_value());

  const auto levels = audio::read_levels(folder);
  ASSERT_GE(levels.size(), 90u);
  const std::vector<Line> lines = {{"Sprecher 1", 0, kTurn, "Hallo zusammen."},
                                   {"Sprecher 2", kTurn, kFarEndEnd, "Hallo, schön dass es klappt."}};
  EXPECT_EQ(detect_own_speaker(lines, levels), "Sprecher 1");
  const std::vector<Line> swapped = {{"Sprecher 1", kTurn, kFarEndEnd, "x"}, {"Sprecher 2", 0, kTurn, "y"}};
  EXPECT_EQ(detect_own_speaker(swapped, levels), "Sprecher 2");
  sm::reset();
}

}  // namespace
}  // namespace plappino::recordings
