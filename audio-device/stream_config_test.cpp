/*
 * Runs the stream configuration functions against a simulated sound machine instead of real
 * hardware. The tests add devices built by device(), in some cases make a property fail or keep a
 * rate change from taking effect, and then compare results and error texts. Those texts are
 * compared word for word, so rewording one in the code breaks a test here. The last two tests
 * cover the two ways the wait for a rate change can fail.
 */
#include "audio-device/stream_config.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/sound_machine.h"

namespace plappino::audio_device {
namespace {

// Lets a test compare the error without calling error() on a result that succeeded.
template <class R>
std::string error_of(const R& r) {
  return r ? std::string() : r.error();
}

namespace sm = platform::sound_machine;
using namespace platform;

class StreamConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { sm::clear(); }
  void TearDown() override { sm::reset(); }
};

DeviceSpec device(DeviceFormat format, std::uint16_t in, std::uint16_t out, double rate) {
  DeviceSpec d;
  d.name = u"Gerät";
  d.format = format;
  d.input_channels = in;
  d.output_channels = out;
  d.nominal_rate = rate;
  // The fractional upper bound lets a test see that the range is truncated: 4096.9 comes out as
  // 4096.
  d.buffer_frame_range = {15.0, 4096.9};
  return d;
}

TEST_F(StreamConfigTest, DefaultConfigurationOfInputAndOutput) {
  const auto mic = sm::add_device(device(DeviceFormat::i16, 2, 0, 44100));
  auto config = default_stream_config({mic, false}, Scope::input);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->sample_rate, 44100u);
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_format, SampleFormat::I16);
  ASSERT_TRUE(config->buffer_frames);
  EXPECT_EQ(config->buffer_frames->minimum, 15u);
  EXPECT_EQ(config->buffer_frames->maximum, 4096u);
  // The microphone has 0 output channels, so asking for its output side has to fail.
  EXPECT_FALSE(default_stream_config({mic, false}, Scope::output));

  const auto speakers = sm::add_device(device(DeviceFormat::f32, 0, 2, 48000));
  auto out = default_stream_config({speakers, true}, Scope::output);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->sample_format, SampleFormat::F32);
}

TEST_F(StreamConfigTest, OtherIntegerDepthsAndScopesHaveNoDefaultConfiguration) {
  // Signed 32-bit and unsigned 16-bit are known formats but may not be defaults, while 24-bit
  // matches no known format. All three end in the same error.
  for (DeviceFormat f : {DeviceFormat::i24, DeviceFormat::i32, DeviceFormat::u16}) {
    const auto id = sm::add_device(device(f, 1, 0, 48000));
    EXPECT_EQ(default_stream_config({id, false}, Scope::input).error(), "stream type not supported");
  }
  const auto id = sm::add_device(device(DeviceFormat::f32, 1, 0, 48000));
  EXPECT_EQ(default_stream_config({id, false}, Scope::global).error(),
            "unexpected scope (neither input nor output): 0");
  EXPECT_EQ(default_stream_config({id, false}, Scope{7}).error(), "unexpected scope (neither input nor output): 7");
}

TEST_F(StreamConfigTest, InputConfigsNeedInputStreamsRatesAndABufferRange) {
  const auto mic = sm::add_device(device(DeviceFormat::f32, 1, 0, 48000));
  const auto speakers = sm::add_device(device(DeviceFormat::f32, 0, 2, 48000));
  const auto broken = sm::add_device(device(DeviceFormat::f32, 1, 0, 48000));
  // This device is otherwise specified like the microphone, so its false result comes from the
  // last check, the buffer range.
  sm::fail_property(broken, kAudioDevicePropertyBufferFrameSizeRange, kAudioHardwareUnspecifiedError);
  EXPECT_TRUE(has_input_configs({mic, false}));
  EXPECT_FALSE(has_input_configs({speakers, false}));
  EXPECT_FALSE(has_input_configs({broken, false}));
  EXPECT_FALSE(has_input_configs({9999, false}));
}

struct RateCase {
  const char* name;
  std::vector<ValueRange> rates;
  bool applies;
  std::uint32_t wanted;
  // None means that the change must succeed.
  std::optional<std::string> error;
  // Checked after failures too: a refused rate must leave the device at 48000.
  double rate_after;
};

TEST_F(StreamConfigTest, NominalRateChanges) {
  const RateCase cases[] = {
      {"already there, even when changes never apply", {{48000, 48000}}, false, 48000, std::nullopt, 48000},
      {"offered exactly", {{44100, 44100}, {48000, 48000}}, true, 44100, std::nullopt, 44100},
      {"only inside a wider range", {{8000, 96000}}, true, 44100, "configuration not supported", 48000},
      {"not offered", {{48000, 48000}}, true, 16000, "configuration not supported", 48000},
  };
  for (const auto& c : cases) {
    DeviceSpec d = device(DeviceFormat::f32, 1, 0, 48000);
    d.available_rates = c.rates;
    const auto id = sm::add_device(d);
    // In the first case changes never apply, so its success shows that ensure_nominal_rate returns
    // early when the rate already matches.
    sm::set_rate_change(id, 3, c.applies);
    auto r = ensure_nominal_rate({id, false}, c.wanted);
    if (c.error) {
      EXPECT_EQ(error_of(r), *c.error) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    }
    EXPECT_EQ(sm::nominal_rate(id), c.rate_after) << c.name;
  }
}

TEST_F(StreamConfigTest, RateChangeThatIsNeverReportedTimesOut) {
  DeviceSpec d = device(DeviceFormat::f32, 1, 0, 48000);
  d.available_rates = {{44100, 44100}, {48000, 48000}};
  const auto id = sm::add_device(d);
  // The request is accepted but no report follows, so this test lasts the full kRateChangeTimeout
  // of 1000 ms.
  sm::set_rate_change(id, 0, false);
  EXPECT_EQ(error_of(ensure_nominal_rate({id, false}, 44100)), "timeout waiting for sample rate update for device");
}

TEST_F(StreamConfigTest, DeviceGoneDuringRateChangeDisconnectsTheWait) {
  DeviceSpec d = device(DeviceFormat::f32, 1, 0, 48000);
  d.available_rates = {{44100, 44100}, {48000, 48000}};
  const auto id = sm::add_device(d);
  sm::set_rate_change(id, 0, false);
  std::thread killer([id] {
    // 20 ms gives the call time to begin waiting and is far below the 1000 ms timeout, so the
    // closed channel and not the deadline should end the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sm::kill_device(id);
  });
  // A non-fatal check, so the join below is reached even on a mismatch; destroying a thread that
  // is still joinable ends the program.
  EXPECT_EQ(error_of(ensure_nominal_rate({id, false}, 44100)),
            "sample rate listener channel disconnected unexpectedly");
  killer.join();
}

}  // namespace
}  // namespace plappino::audio_device
