/*
 * Runs streams against the simulated sound machine and checks what reaches the handlers. Each test
 * describes a device, opens a stream on it and waits with eventually(), since samples and errors
 * arrive on other threads. The fixture clears the machine before a test and resets it afterwards.
 * Collector and ErrorFlag record what the stream reports.
 */
#include "audio-device/audio_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio-device/stream_config.h"
#include "platform/sound_machine.h"
#include "tests/support/eventually.h"

namespace plappino::audio_device {
namespace {

// Gives an empty string on success, because error() is only asked of a failed result.
template <class R>
std::string error_of(const R& r) {
  return r ? std::string() : r.error();
}

namespace sm = platform::sound_machine;
using namespace platform;
using namespace std::chrono_literals;

using test_support::eventually;

// The handler captures this, so a Collector must be declared before its stream and thus be
// destroyed after it. The mutex is needed because the handler runs while the test reads.
struct Collector {
  std::mutex m;
  std::vector<float> samples;
  std::vector<std::size_t> counts;
  DataHandler handler() {
    return [this](const SampleView& v) {
      std::lock_guard lock(m);
      counts.push_back(v.count);
      for (std::size_t i = 0; i < v.count; ++i) samples.push_back(v.at(i));
    };
  }
  std::size_t size() {
    std::lock_guard lock(m);
    return samples.size();
  }
};

// The handler holds the shared flag rather than the ErrorFlag itself, so ErrorFlag{}.handler()
// from a temporary is fine.
struct ErrorFlag {
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  ErrorHandler handler() const {
    return std::make_shared<StreamErrorHandler>([f = flag] { f->store(true); });
  }
};

class AudioStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { sm::clear(); }
  void TearDown() override { sm::reset(); }

  static AudioObjectId stereo_i16_mic() {
    DeviceSpec d;
    d.name = u"USB-Mikrofon";
    d.input_channels = 2;
    d.format = DeviceFormat::i16;
    d.nominal_rate = 44100;
    d.buffer_frames = 128;
    d.input.kind = Signal::Kind::frames;
    d.input.channels = 2;
    // Two stereo frames: 0.5 and -0.25, then 0.125 and 0.75. The tests expect this pattern to
    // repeat.
    d.input.frames = {0.5f, -0.25f, 0.125f, 0.75f};
    return sm::add_device(d);
  }
};

TEST_F(AudioStreamTest, InputStreamDeliversInterleavedSamplesOfTheDeviceFormat) {
  const AudioDevice mic{stereo_i16_mic(), false};
  auto config = default_stream_config(mic, Scope::input);
  ASSERT_TRUE(config);
  Collector got;
  ErrorFlag error;
  auto stream = open_input_stream(mic, *config, config->sample_format, got.handler(), error.handler());
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_TRUE(stream->playing());
  EXPECT_TRUE(stream->watches_device());
  ASSERT_TRUE(eventually([&] { return got.size() >= 8; }));
  // The stream is still running, so the vectors must not be read without the collector's lock.
  std::lock_guard lock(got.m);
  EXPECT_EQ(got.counts.front(), 256u);  // 128 frames of two channels
  const std::vector<float> first(got.samples.begin(), got.samples.begin() + 8);
  EXPECT_EQ(first, (std::vector<float>{0.5f, -0.25f, 0.125f, 0.75f, 0.5f, -0.25f, 0.125f, 0.75f}));
  EXPECT_FALSE(*error.flag);
}

TEST_F(AudioStreamTest, ChangedBufferSizeIsRenderedInFullAndAnEmptyCycleGivesAnEmptySlice) {
  const AudioDevice mic{stereo_i16_mic(), false};
  auto config = default_stream_config(mic, Scope::input);
  Collector got;
  auto stream = open_input_stream(mic, *config, config->sample_format, got.handler(), ErrorFlag{}.handler());
  ASSERT_TRUE(stream);
  // Looks at the latest cycle only, so it waits until the new size has taken effect, whatever came
  // before.
  auto saw = [&](std::size_t count) {
    return eventually([&] {
      std::lock_guard lock(got.m);
      return !got.counts.empty() && got.counts.back() == count;
    });
  };
  // Seeing 256 first (128 frames of two channels) proves the stream runs with its opening size, so
  // the next change hits the resize path in the callback.
  ASSERT_TRUE(saw(256));
  sm::set_buffer_frames(mic.id, 300);
  // 300 frames of two channels.
  EXPECT_TRUE(saw(600));
  sm::set_buffer_frames(mic.id, 0);
  // A cycle of no frames still calls the data handler, with a count of 0.
  EXPECT_TRUE(saw(0));
}

TEST_F(AudioStreamTest, DeviceDeathHaltsAStreamFoundByNameAndReportsIt) {
  const AudioDevice mic{stereo_i16_mic(), false};
  auto config = default_stream_config(mic, Scope::input);
  Collector got;
  ErrorFlag error;
  auto stream = open_input_stream(mic, *config, config->sample_format, got.handler(), error.handler());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(eventually([&] { return got.size() > 0; }));
  sm::kill_device(mic.id);
  EXPECT_TRUE(eventually([&] { return error.flag->load(); }));
  // Needs no waiting: the listener stops the stream before it calls the error handler, so a set
  // flag means playing is already false.
  EXPECT_FALSE(stream->playing());
}

TEST_F(AudioStreamTest, DefaultDeviceIsNotWatchedForDeath) {
  // The flag alone makes this a default device for the stream; the machine's own default is not
  // set.
  const AudioDevice mic{stereo_i16_mic(), true};
  auto config = default_stream_config(mic, Scope::input);
  Collector got;
  ErrorFlag error;
  auto stream = open_input_stream(mic, *config, config->sample_format, got.handler(), error.handler());
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->watches_device());
  ASSERT_TRUE(eventually([&] { return got.size() > 0; }));
  sm::kill_device(mic.id);
  // Samples simply stop coming.
  std::size_t before = got.size();
  // Waits until two polls in a row see the same number of samples, as a cycle may still be
  // finishing when the device dies.
  ASSERT_TRUE(eventually([&] {
    const std::size_t now = got.size();
    const bool still = now == before;
    before = now;
    return still;
  }));
  EXPECT_FALSE(*error.flag);
  // Without a listener nobody clears the flag, so the stream still counts as playing.
  EXPECT_TRUE(stream->playing());
}

TEST_F(AudioStreamTest, UnreadableHostClockReachesOnlyTheErrorHandler) {
  const AudioDevice mic{stereo_i16_mic(), false};
  auto config = default_stream_config(mic, Scope::input);
  Collector got;
  ErrorFlag error;
  // Set before opening so that even the first cycle finds the clock unreadable and no sample can
  // slip through.
  sm::set_host_time_base_fails(true);
  auto stream = open_input_stream(mic, *config, config->sample_format, got.handler(), error.handler());
  ASSERT_TRUE(stream);
  EXPECT_TRUE(eventually([&] { return error.flag->load(); }));
  EXPECT_EQ(got.size(), 0u);
}

TEST_F(AudioStreamTest, InputStreamSwitchesTheDeviceRateFirst) {
  DeviceSpec d;
  d.name = u"Interface";
  d.input_channels = 1;
  d.nominal_rate = 44100;
  d.available_rates = {{44100, 44100}, {48000, 48000}};
  const AudioDevice mic{sm::add_device(d), false};
  // The device starts at 44100, so the 48000 read back below shows that opening the stream
  // switched it.
  const StreamConfig config{48000, 1, std::nullopt, SampleFormat::F32};
  Collector got;
  auto stream = open_input_stream(mic, config, SampleFormat::F32, got.handler(), ErrorFlag{}.handler());
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_EQ(sm::nominal_rate(mic.id), 48000);

  sm::set_rate_change(mic.id, 0, false);
  // 96000 is not among the device's available rates, so opening ends at the rate step, before a
  // unit is created.
  auto refused = open_input_stream(mic, {96000, 1, std::nullopt, SampleFormat::F32}, SampleFormat::F32,
                                   got.handler(), ErrorFlag{}.handler());
  EXPECT_EQ(error_of(refused), "configuration not supported");
}

TEST_F(AudioStreamTest, OutputStreamPlaysWhatTheFillHandlerWrites) {
  DeviceSpec d;
  d.name = u"Lautsprecher";
  d.output_channels = 2;
  d.format = DeviceFormat::i16;
  d.buffer_frames = 64;
  const auto speakers = sm::add_device(d);
  sm::set_default_output(speakers);
  const AudioDevice out{speakers, true};
  auto config = default_stream_config(out, Scope::output);
  ASSERT_TRUE(config);
  auto stream = open_output_stream(
      out, *config, config->sample_format,
      [](SampleSlots& slots) {
        // Slots are interleaved, so even indexes are the first channel and odd ones the second.
        for (std::size_t i = 0; i < slots.count; ++i) slots.set(i, i % 2 ? -0.5f : 0.25f);
      },
      ErrorFlag{}.handler());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(eventually([&] {
    // The list of played output may be empty until the first cycle has run, so it is checked
    // before indexing.
    auto p = sm::played(speakers);
    return !p.empty() && p[0].samples.size() >= 4;
  }));
  const auto played = sm::played(speakers)[0];
  EXPECT_EQ(played.channels, 2);
  EXPECT_EQ(played.format, DeviceFormat::i16);
  EXPECT_EQ(std::vector<float>(played.samples.begin(), played.samples.begin() + 4),
            (std::vector<float>{0.25f, -0.5f, 0.25f, -0.5f}));
}

}  // namespace
}  // namespace plappino::audio_device
