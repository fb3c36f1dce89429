/*
 * Checks the tones at three levels: the computed samples, the filling of a raw output buffer, and
 * whole playback through a simulated sound machine. The playback tests register an output device,
 * let tone_thread run to its end and then compare what the device recorded with a fresh
 * synthesize_tone result. Since tone_thread blocks until its tone is over, the recording can be
 * read right after it returns.
 */
#include "audio/tones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/sound_machine.h"

namespace plappino::audio {
namespace {

namespace sm = platform::sound_machine;
using namespace platform;
using audio_device::SampleFormat;
using audio_device::SampleSlots;

// The lengths follow from duration times rate: 90 ms at 48 kHz is 4320 samples, at 44.1 kHz 3969.
// The four positions checked are the first and last sample of each note, where the rise or the
// fall factor is zero.
TEST(ToneSynthesis, NotesHaveTheirLengthsAndStartAndEndInSilence) {
  const struct Case {
    std::span<const ToneNote> notes;
    std::uint32_t rate;
    std::size_t first, second;
  } cases[] = {
      {start_tone, 48000, 4320, 8640},
      {start_tone, 44100, 3969, 7938},
      {stop_tone, 48000, 4320, 8640},
      {error_tone, 48000, 4320, 9600},
  };
  for (const auto& c : cases) {
    const auto samples = synthesize_tone(c.notes, c.rate, 0.1f);
    ASSERT_EQ(samples.size(), c.first + c.second) << c.rate;
    for (std::size_t at : {std::size_t(0), c.first - 1, c.first, c.first + c.second - 1})
      EXPECT_EQ(samples[at], 0.0f) << "sample " << at << " at " << c.rate;
    for (float s : samples) ASSERT_LE(std::fabs(s), 0.1f);
  }
}

TEST(ToneSynthesis, SampleFollowsTheDecayingSineWithItsOctave) {
  const auto samples = synthesize_tone(start_tone, 48000, 0.1f);
  // Reference in double precision for a sample past the rise.
  const double r = 48000, n = 4320, tau = n * 0.25, t = 500, f = 659.3;
  // Sample 500 lies after the 192-sample rise and before the 480-sample fall, which begins near
  // 3840, so only the decay shapes it.
  const double phi = f * t * 2 * M_PI / r;
  const double v = (std::sin(2 * phi) * 0.25 * std::exp(-3 * t / tau) + std::sin(phi)) / 1.25;
  EXPECT_NEAR(samples[500], std::exp(-t / tau) * v * 0.1, 1e-5);
  // The rise: sample 96 is half of the way up (4 ms = 192 samples).
  const double phi96 = f * 96 * 2 * M_PI / r;
  const double v96 = (std::sin(2 * phi96) * 0.25 * std::exp(-3 * 96 / tau) + std::sin(phi96)) / 1.25;
  EXPECT_NEAR(samples[96], std::exp(-96 / tau) * v96 * 0.5 * 0.1, 1e-5);
  // A note shorter than one sample adds nothing, rather than a single zero.
  EXPECT_TRUE(synthesize_tone(std::array<ToneNote, 1>{{{440.0f, 0}}}, 48000, 0.1f).empty());
}

TEST(ToneFill, EveryChannelCarriesTheSameValueThenSilence) {
  TonePlayback playback;
  playback.samples = {0.5f, -0.25f};
  playback.channels = 2;
  // Seven slots for two channels make three full frames and half of a fourth. The prefilled 99
  // would show any slot left unwritten.
  std::vector<std::int16_t> out(7, 99);
  SampleSlots slots{SampleFormat::I16, reinterpret_cast<std::byte*>(out.data()), out.size()};
  fill_tone(playback, slots);
  EXPECT_EQ(out, (std::vector<std::int16_t>{16384, 16384, -8192, -8192, 0, 0, 0}));
  EXPECT_EQ(playback.position, 4u);  // the last frame was cut short by the buffer
}

// Each test begins with sm::clear and registers the outputs it needs itself, so no test depends on
// a device from another.
class TonePlaying : public ::testing::Test {
 protected:
  void SetUp() override { sm::clear(); }
  void TearDown() override { sm::reset(); }
  // Adds an output device and makes it the default, which is where tone_thread looks. The returned
  // id is the key to its recording. The rate is left at the spec's own default, and the tests
  // compute their expected samples for 48 kHz.
  static AudioObjectId output(DeviceFormat format, std::uint16_t channels) {
    DeviceSpec d;
    d.name = u"Lautsprecher";
    d.output_channels = channels;
    d.format = format;
    d.buffer_frames = 256;
    const auto id = sm::add_device(d);
    sm::set_default_output(id);
    return id;
  }
};

TEST_F(TonePlaying, PlaysTheWholeToneOnTheDefaultOutput) {
  const auto speakers = output(DeviceFormat::f32, 2);
  tone_thread(start_tone, 0.1f);
  const auto played = sm::played(speakers);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_FALSE(played[0].running);
  const auto want = synthesize_tone(start_tone, 48000, 0.1f);
  // The recording is interleaved, hence two values per tone sample. It may be longer than the
  // tone, because the stream stays open for the tail, and that rest must be silent.
  ASSERT_GE(played[0].samples.size(), want.size() * 2);
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(played[0].samples[2 * i], want[i]) << i;
    ASSERT_EQ(played[0].samples[2 * i + 1], want[i]) << i;
  }
  for (std::size_t i = want.size() * 2; i < played[0].samples.size(); ++i) ASSERT_EQ(played[0].samples[i], 0.0f);
}

TEST_F(TonePlaying, SixteenBitOutputGetsScaledSamples) {
  const auto speakers = output(DeviceFormat::i16, 1);
  tone_thread(error_tone, 0.1f);
  const auto played = sm::played(speakers);
  ASSERT_EQ(played.size(), 1u);
  const auto want = synthesize_tone(error_tone, 48000, 0.1f);
  ASSERT_GE(played[0].samples.size(), want.size());
  // The recording holds the 16-bit values scaled back to floats, so the expected value takes the
  // same way through f32_to_i16. Only every 97th sample is compared.
  for (std::size_t i = 0; i < want.size(); i += 97)
    ASSERT_EQ(played[0].samples[i], float(audio_device::f32_to_i16(want[i])) / 32768.0f) << i;
}

TEST_F(TonePlaying, NothingPlaysWithoutAUsableOutput) {
  tone_thread(start_tone, 0.1f);  // no default output at all
  // A default output now exists, but its 24-bit format is neither F32 nor I16, so tone_thread must
  // return before it opens a stream.
  const auto deep = output(DeviceFormat::i24, 2);
  tone_thread(start_tone, 0.1f);
  EXPECT_TRUE(sm::played(deep).empty());
}

TEST_F(TonePlaying, OverlappingTonesPlayThroughSeparateStreams) {
  const auto speakers = output(DeviceFormat::f32, 1);
  std::thread first([] { tone_thread(start_tone, 0.1f); });
  // The first tone keeps its stream open for 390 ms, so the second starts while it still runs. The
  // head start also fixes the order of the recordings: played[0] is the start tone.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tone_thread(stop_tone, 0.1f);
  first.join();
  const auto played = sm::played(speakers);
  ASSERT_EQ(played.size(), 2u);
  const auto start = synthesize_tone(start_tone, 48000, 0.1f);
  const auto stop = synthesize_tone(stop_tone, 48000, 0.1f);
  EXPECT_EQ(std::vector<float>(played[0].samples.begin(), played[0].samples.begin() + start.size()), start);
  EXPECT_EQ(std::vector<float>(played[1].samples.begin(), played[1].samples.begin() + stop.size()), stop);
}

}  // namespace
}  // namespace plappino::audio
