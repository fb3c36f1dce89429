/*
 * Runs the real microphone thread against a simulated sound machine. The thread tests add devices,
 * name a default or a preferred microphone, start a RunningMic and look at what the thread shares:
 * ready message, rate, samples and error flag. Samples arrive on another thread, so tests that
 * expect them wait with `eventually`. The frame test at the end needs no device.
 */
#include "audio/mic_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/input_devices.h"
#include "audio/test_inputs.h"
#include "platform/sound_machine.h"
#include "tests/support/eventually.h"

namespace plappino::audio {
namespace {

namespace sm = platform::sound_machine;
using namespace platform;
using namespace std::chrono_literals;
using audio_device::AudioDevice;
using audio_device::SampleFormat;
using audio_device::SampleView;

using test_support::eventually;

// A microphone thread as the recording runs it, with its shared parts.
struct RunningMic : RunningInput {
  explicit RunningMic(MicResolver resolve = resolve_mic_device)
      : RunningInput([resolve](InputThreadContext ctx) { mic_thread(std::move(ctx), resolve); }) {}
};

class MicStream : public EmptySoundMachineTest {
 protected:
  // The four values are two stereo frames with the means (0.5 - 0.25) / 2 = 0.125 and (0.125 +
  // 0.75) / 2 = 0.4375. 441 frames at 44100 Hz make a device cycle of 10 ms.
  static DeviceSpec stereo_i16(std::u16string name) {
    DeviceSpec d;
    d.name = std::move(name);
    d.transport = kAudioDeviceTransportTypeUSB;
    d.input_channels = 2;
    d.format = DeviceFormat::i16;
    d.nominal_rate = 44100;
    d.buffer_frames = 441;
    d.input.kind = Signal::Kind::frames;
    d.input.channels = 2;
    d.input.frames = {0.5f, -0.25f, 0.125f, 0.75f};
    return d;
  }
};

TEST_F(MicStream, StereoSixteenBitMicrophoneDeliversMonoFloatsAtItsRate) {
  const auto id = sm::add_device(stereo_i16(u"USB Mikro"));
  sm::set_default_input(id);
  RunningMic mic;
  ASSERT_TRUE(mic.ready) << mic.ready.error();
  EXPECT_EQ(*mic.ready, "USB Mikro");
  EXPECT_EQ(mic.rate->load(), 44100u);
  // 882 mono samples are two device buffers. 441 is odd, so the second buffer starts at an odd
  // index and must go on with 0.4375 for the alternation below to hold.
  ASSERT_TRUE(eventually([&] { return mic.buffered() >= 882; }));
  const std::vector<float> got = mic.buffer->take();
  for (std::size_t i = 0; i < 882; ++i) ASSERT_FLOAT_EQ(got[i], i % 2 ? 0.4375f : 0.125f) << i;
  EXPECT_FALSE(mic.error->load());
}

TEST_F(MicStream, MicrophoneDyingMidStreamSetsTheErrorFlag) {
  const auto id = sm::add_device(stereo_i16(u"USB Mikro"));
  set_preferred_mic("USB Mikro");
  RunningMic mic;
  ASSERT_TRUE(mic.ready);
  ASSERT_TRUE(eventually([&] { return mic.buffered() > 0; }));
  sm::kill_device(id);
  EXPECT_TRUE(eventually([&] { return mic.error->load(); }));
}

TEST_F(MicStream, FailuresBeforeRunningAreOneSentenceEach) {
  const struct Case {
    const char* name;
    DeviceFormat format;
    bool fail_buffer_size;
    bool add_device;
    std::string want;
  } cases[] = {
      {"no input device at all", DeviceFormat::f32, false, false, "Kein Mikrofon gefunden."},
      {"24-bit: no default configuration", DeviceFormat::i24, false, true, "Mikrofon ließ sich nicht öffnen."},
      {"stream does not open", DeviceFormat::f32, true, true, "Mikrofon ließ sich nicht öffnen."},
  };
  for (const auto& c : cases) {
    sm::clear();
    if (c.add_device) {
      DeviceSpec d = stereo_i16(u"Mikro");
      d.format = c.format;
      const auto id = sm::add_device(d);
      sm::set_default_input(id);
      if (c.fail_buffer_size) sm::fail_property(id, kAudioDevicePropertyBufferFrameSize, kAudioHardwareUnspecifiedError);
    }
    RunningMic mic;
    // An unexpected success turns into an empty text, which matches no case, so the comparison
    // fails without reading an error that is not there.
    EXPECT_EQ(mic.ready.has_value() ? "" : mic.ready.error(), c.want) << c.name;
  }
  // The last case's device is still present and still the default, but the default can no longer
  // be read. An unreadable default ends in the same text as a missing one.
  sm::fail_property(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice, kAudioHardwareUnspecifiedError);
  RunningMic unreadable_default;
  EXPECT_EQ((unreadable_default.ready ? std::string() : unreadable_default.ready.error()), "Kein Mikrofon gefunden.");
}

// The search follows the system's device list and stops at the first match. The third device is
// the default, so a wrong fallback would show up as a different id.
TEST_F(MicStream, ChosenNameResolvesToTheFirstDeviceWithInputByThatName) {
  const auto first = sm::add_device(stereo_i16(u"Doppelt"));
  sm::add_device(stereo_i16(u"Doppelt"));
  const auto fallback = sm::add_device(stereo_i16(u"Standard"));
  sm::set_default_input(fallback);
  set_preferred_mic("Doppelt");
  auto device = resolve_mic_device();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->id, first);
  EXPECT_FALSE(device->is_default);

}

TEST_F(MicStream, ChosenNameWithoutInputConfigurationsOpensTheSystemDefault) {
  const auto broken = sm::add_device(stereo_i16(u"Kaputt"));
  const auto fallback = sm::add_device(stereo_i16(u"Standard"));
  sm::set_default_input(fallback);
  // Without readable sample rates the device fails has_input_configs and is skipped before its
  // name is compared, so the search falls through to the default.
  sm::fail_property(broken, kAudioDevicePropertyAvailableNominalSampleRates, kAudioHardwareUnspecifiedError);
  set_preferred_mic("Kaputt");
  RunningMic mic;
  ASSERT_TRUE(mic.ready) << mic.ready.error();
  EXPECT_EQ(*mic.ready, "Standard");
  const auto device = resolve_mic_device();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->id, fallback);
  EXPECT_TRUE(device->is_default);
}

TEST_F(MicStream, StoppingEndsTheThreadAndTheStream) {
  const auto id = sm::add_device(stereo_i16(u"USB Mikro"));
  sm::set_default_input(id);
  auto mic = std::make_unique<RunningMic>();
  ASSERT_TRUE(mic->ready);
  auto buffer = mic->buffer;
  mic.reset();  // drops the stop sender and joins the thread
  // This take empties the buffer of what came in before the stop. Samples found by the second take
  // could then only come from a stream that is still running.
  const std::size_t after_stop = buffer->take().size();
  std::this_thread::sleep_for(30ms);  // three cycles of this device
  EXPECT_TRUE(buffer->take().empty()) << after_stop;
}

TEST(MicFrames, FramesAreAveragedPerChannelCount) {
  // A short last frame is divided by the samples it has: 0.75 / 1 in the second case, (0.2 + 0.4)
  // / 2 = 0.3 in the third. Dividing by the channel count would give 0.375 and 0.2.
  const struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint32_t channels;
    std::vector<float> want;
  } cases[] = {
      {"stereo", {0.5f, 0.25f, -1.0f, 1.0f}, 2, {0.375f, 0.0f}},
      {"short last frame", {0.5f, 0.25f, 0.75f}, 2, {0.375f, 0.75f}},
      {"three channels, short last", {0.3f, 0.3f, 0.3f, 0.2f, 0.4f}, 3, {0.3f, 0.3f}},
      {"zero channels count as one", {0.1f, -0.2f}, 0, {0.1f, -0.2f}},
      {"empty render", {}, 2, {}},
  };
  for (const auto& c : cases) {
    CaptureBuffer buffer;
    append_mono_frames(SampleView{SampleFormat::F32, reinterpret_cast<const std::byte*>(c.samples.data()), c.samples.size()},
                       c.channels, buffer);
    ASSERT_EQ(buffer.samples.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_FLOAT_EQ(buffer.samples[i], c.want[i]) << c.name;
  }
}

}  // namespace
}  // namespace plappino::audio
