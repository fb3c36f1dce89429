/*
 * Checks the life of an input stream from start to stop, and the reading of raw frames. Most
 * stream tests push samples by hand through PushedInputs and take them back resampled; one runs
 * the real microphone starter against the simulated sound machine. Stops and deliveries happen on
 * other threads, so the tests poll with a deadline instead of expecting them at once.
 */
#include "audio/capture_streams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>

#include "audio/capture_fakes.h"
#include "audio/input_devices.h"
#include "audio/test_signals.h"
#include "platform/sound_machine.h"

namespace plappino::audio {
namespace {

namespace sm = platform::sound_machine;

TEST(CaptureStreams, AStreamAt16kHzPassesItsSamplesThroughUnchanged) {
  fakes::PushedInputs inputs(16000);
  auto stream = start_stream(inputs.starter());
  ASSERT_TRUE(stream.has_value()) << stream.error();
  EXPECT_EQ(stream->device_name, "Testmikrofon");
  EXPECT_EQ(take_resampled(*stream), std::nullopt) << "nothing arrived";

  const auto samples = test_signals::sine(300, 0.5, 16000, 1600);
  inputs.latest().push(samples);
  // Exact equality holds only because input and output rates are both 16 kHz.
  EXPECT_EQ(take_resampled(*stream), samples);
  EXPECT_EQ(take_resampled(*stream), std::nullopt) << "taking empties the buffer";
}

TEST(CaptureStreams, TheResamplerFollowsTheRateTheInputReported) {
  fakes::PushedInputs inputs(48000);
  auto stream = *start_stream(inputs.starter());
  EXPECT_EQ(stream.resampler.rate, 48000u);
  inputs.latest().push(test_signals::sine(300, 0.5, 48000, 48000));
  auto out = take_resampled(stream);
  ASSERT_TRUE(out.has_value());
  // One second at 48 kHz becomes about 16000 samples; the margin of 200 allows for what the
  // resampler still holds back.
  EXPECT_NEAR(double(out->size()), 16000.0, 200.0);
}

TEST(CaptureStreams, DroppingAStreamStopsItsInput) {
  fakes::PushedInputs inputs;
  { auto stream = *start_stream(inputs.starter()); }
  // The fake notices the closed channel on a detached thread, so this polls for up to 400 x 5 ms,
  // about two seconds.
  for (int i = 0; i < 400 && inputs.running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(inputs.running(), 0);
}

TEST(CaptureStreams, StartFailuresAreTheStartersTextOrThatNoThreadCouldStart) {
  fakes::PushedInputs inputs;
  inputs.set_failing(true, "Kein Mikrofon gefunden.");
  auto refused = start_stream(inputs.starter());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Kein Mikrofon gefunden.");

  // Throws what std::thread throws when the system has no thread to give; start_stream must turn
  // it into an error text.
  auto no_thread = start_stream([](auto, auto, auto) -> Result<StartedInput> {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ASSERT_FALSE(no_thread.has_value());
  EXPECT_EQ(no_thread.error(), "Aufnahme ließ sich nicht starten.");
}

TEST(CaptureStreams, AWaitForAHangingInputEndsWithTheCancelAndTheLateInputIsStopped) {
  fakes::PushedInputs inputs;
  // Keeps the starter blocked until set_value, like a device that does not answer.
  std::promise<void> open_device;
  std::shared_future<void> device_opens = open_device.get_future().share();
  StreamStarter hanging = [device_opens, inner = inputs.starter()](auto buffer, auto rate, auto error) {
    device_opens.wait();
    return inner(buffer, rate, error);
  };
  std::atomic<bool> cancel{false};
  auto waiting = std::async(std::launch::async, [&] { return start_stream_until(hanging, cancel); });
  // Still waiting after 100 ms shows that the call blocks on the input and that the later return
  // comes from the cancel.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  cancel = true;
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(waiting.get().has_value());

  open_device.set_value();
  // Both conditions are needed: before the late input has started, running() is 0 as well.
  for (int i = 0; i < 400 && !(inputs.started() == 1 && inputs.running() == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(inputs.started(), 1);
  EXPECT_EQ(inputs.running(), 0) << "nobody takes the late input, so it is stopped";
}

TEST(CaptureStreams, TheSimulatedMicrophoneDeliversAt16kHz) {
  sm::reset();
  set_preferred_mic("");
  auto stream = start_stream(start_mic_stream);
  ASSERT_TRUE(stream.has_value()) << stream.error();
  EXPECT_EQ(stream->device_name, "MacBook Pro-Mikrofon");
  // The device itself runs at 48 kHz; the samples counted below are those after resampling.
  EXPECT_EQ(stream->resampler.rate, 48000u);
  std::size_t taken = 0;
  // 1600 samples are 100 ms of sound at 16 kHz, and the loop allows roughly two seconds for them.
  for (int i = 0; i < 400 && taken < 1600; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An empty result is possible while the resampler fills, so sizes are summed instead of calls
    // counted.
    if (auto samples = take_resampled(*stream)) taken += samples->size();
  }
  EXPECT_GE(taken, 1600u);
  EXPECT_FALSE(stream->failed());
}

std::vector<std::uint8_t> frames_of(const std::vector<float>& firsts, std::size_t frame_size) {
  // The filler is not zero, so a read at a wrong offset yields a wrong float instead of a
  // plausible silence.
  std::vector<std::uint8_t> bytes(firsts.size() * frame_size, 0xEE);
  for (std::size_t i = 0; i < firsts.size(); ++i) std::memcpy(&bytes[i * frame_size], &firsts[i], 4);
  return bytes;
}

TEST(FirstChannelSamples, OneFloatPerWholeFrame) {
  struct Case {
    std::size_t frame_size;
    std::size_t extra_bytes;
  };
  const std::vector<float> firsts{0.5f, -0.25f, 1.0f};
  // The remainders stay shorter than a frame: 3 x 8 + 7 is 31 bytes and 3 x 12 + 3 is 39, each
  // still three samples.
  for (const Case& c : {Case{4, 0}, Case{8, 0}, Case{8, 7}, Case{12, 3}}) {
    auto bytes = frames_of(firsts, c.frame_size);
    bytes.resize(bytes.size() + c.extra_bytes, 0x11);
    EXPECT_EQ(first_channel_samples(bytes, c.frame_size), firsts) << c.frame_size << "+" << c.extra_bytes;
  }
  EXPECT_TRUE(first_channel_samples(frames_of(firsts, 4), 2).empty()) << "a frame holds at least one float";
}

}  // namespace
}  // namespace plappino::audio
