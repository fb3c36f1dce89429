/*
 * Checks the 16 kHz resampler in two ways: against a slow reference that follows the plain
 * formula, and against properties worked out by hand. Streams are fed chunk by chunk through one
 * state per stream, since both the filter's input and the read position carry over from call to
 * call. Exact comparison is used where the arithmetic leaves no rounding difference, and
 * tolerances where sums are taken in another order or a gain is measured.
 */
#include "audio/resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "audio/test_signals.h"

namespace plappino::audio {
namespace {

using test_signals::rms;
using test_signals::sine;

// Runs a whole input through one fresh state. `chunk` must be at least 1, or `at` would never
// advance; the last chunk is shorter when the length doesn't divide evenly.
std::vector<float> resample_in_chunks(uint32_t rate, const std::vector<float>& input,
                                      size_t chunk) {
  auto state = design_lowpass(rate);
  std::vector<float> out;
  for (size_t at = 0; at < input.size(); at += chunk) {
    const size_t n = std::min(chunk, input.size() - at);
    const auto part = resample(state, std::span(input).subspan(at, n));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// The conversion as plainly written: the filter runs for every input
// sample and sums in one chain, the delay is dropped from its output, and
// the interpolation reads the stored filtered samples.
struct PlainResampler {
  std::vector<float> taps;
  std::vector<float> history;
  std::vector<float> filtered;
  double position = 0.0;
  size_t skip = 0;
  uint32_t rate = 1;

  // The taps come from design_lowpass, so comparing with this reference checks filtering and
  // interpolation but not the taps. `taps` is declared first and therefore initialised before
  // `history` and `skip`, which read its size.
  explicit PlainResampler(uint32_t input_rate)
      : taps(design_lowpass(input_rate).taps),
        history(taps.size() - 1, 0.0f),
        skip((taps.size() - 1) / 2),
        rate(std::max<uint32_t>(input_rate, 1)) {}

  std::vector<float> resample(std::span<const float> chunk) {
    if (rate == 16000) return {chunk.begin(), chunk.end()};
    history.insert(history.end(), chunk.begin(), chunk.end());
    const size_t n = taps.size();
    // `history` holds n - 1 samples between calls, so this equals the chunk's length and can't
    // wrap below zero, even for an empty chunk.
    const size_t outputs = history.size() - n + 1;
    for (size_t i = 0; i < outputs; ++i) {
      float y = 0.0f;
      for (size_t j = 0; j < n; ++j) y += history[i + j] * taps[j];
      // Dropping the first (N - 1) / 2 results matches a window that starts with only that many
      // zeros.
      if (skip > 0) {
        --skip;
      } else {
        filtered.push_back(y);
      }
    }
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(outputs));
    const double step = static_cast<double>(rate) / 16000;
    std::vector<float> out;
    auto whole = [](double p) { return p > 0.0 ? static_cast<size_t>(p) : 0; };
    size_t k = whole(position);
    while (k + 1 < filtered.size()) {
      const auto frac = static_cast<float>(position - static_cast<double>(k));
      out.push_back((1.0f - frac) * filtered[k] + frac * filtered[k + 1]);
      position += step;
      k = whole(position);
    }
    // The next read may lie beyond the samples at hand, so `position` keeps the excess. With step
    // 3 and two filtered samples, output 0 moves the position to 3, two samples are erased, and
    // the next call starts at 1.
    const size_t consumed = std::min(k, filtered.size());
    filtered.erase(filtered.begin(), filtered.begin() + static_cast<std::ptrdiff_t>(consumed));
    position -= static_cast<double>(consumed);
    return out;
  }
};

// The fixed seed repeats the same noise on every run. Dividing the 32-bit values by 2^31 and
// subtracting 1 maps them to -1 ... 1.
std::vector<float> full_scale_noise(size_t count) {
  std::mt19937 generator(14);
  std::vector<float> out(count);
  for (auto& sample : out) sample = static_cast<float>(generator()) / 2147483648.0f - 1.0f;
  return out;
}

TEST(Resampler, StaysWithinAMillionthOfThePlainFilterChunkByChunk) {
  // Full-scale noise is the hardest case for rounding: every tap adds its
  // largest error. The chunk sizes vary so that chunks end at every phase.
  const auto noise = full_scale_noise(48000);
  const auto speechlike = sine(230, 0.8, 44100, 44100);
  const size_t chunk_sizes[] = {1, 7, 66, 67, 441, 480, 4410, 12000};
  // The rates cover steps of whole samples (48000, 96000, 32000), reads between samples (44100,
  // 22050, 16001) and the single-tap filter (11025, 8000).
  for (uint32_t rate : {48000u, 44100u, 96000u, 32000u, 22050u, 16001u, 11025u, 8000u}) {
    for (const auto* input : {&noise, &speechlike}) {
      auto state = design_lowpass(rate);
      PlainResampler plain(rate);
      size_t at = 0;
      size_t compared = 0;
      for (size_t c = 0; at < input->size(); ++c) {
        const size_t n = std::min(chunk_sizes[c % std::size(chunk_sizes)], input->size() - at);
        const auto chunk = std::span(*input).subspan(at, n);
        at += n;
        const auto got = resample(state, chunk);
        const auto want = plain.resample(chunk);
        // Sizes must agree before the loop below indexes `want`, and a mismatch shows that the
        // read positions have drifted apart.
        ASSERT_EQ(got.size(), want.size()) << rate << " Hz, chunk " << c;
        for (size_t i = 0; i < got.size(); ++i)
          ASSERT_NEAR(got[i], want[i], 1e-6f) << rate << " Hz, output " << compared + i;
        compared += got.size();
      }
      // Guards against both sides agreeing on too little output.
      EXPECT_GT(compared, input->size() * 16000 / rate - 100) << rate;
    }
  }
}

TEST(Resampler, TapCountsAndUnitGain) {
  // At 44100 Hz, 5.5 * 44100 / 2000 = 121.275 rounds up to 122 and is then made odd, giving 123.
  const std::pair<uint32_t, size_t> cases[] = {
      {48000, 133}, {44100, 123}, {32000, 89}, {24000, 67}, {22050, 61},
      {16000, 1},   {8000, 1},    {0, 1}};
  for (const auto& [rate, taps] : cases) {
    const auto state = design_lowpass(rate);
    EXPECT_EQ(state.taps.size(), taps) << rate;
    EXPECT_EQ(state.window, std::vector<float>((taps - 1) / 2, 0.0f)) << rate;
    EXPECT_NEAR(std::accumulate(state.taps.begin(), state.taps.end(), 0.0), 1.0, 1e-6) << rate;
  }
  EXPECT_EQ(design_lowpass(0).rate, 1u);
}

TEST(Resampler, IdentityAt16kForAnyChunking) {
  const auto input = sine(440, 0.5, 16000, 4000);
  for (size_t chunk : {1, 7, 160, 4000}) {
    EXPECT_EQ(resample_in_chunks(16000, input, chunk), input) << chunk;
  }
}

TEST(Resampler, ChunkingLeavesNoTrace) {
  // At 48 kHz every step is exactly three input samples; at other rates the
  // read position's rounding depends on where chunks end, in the plain
  // formula as much as here.
  const auto input = sine(997, 0.3, 48000, 48000);
  const auto whole = resample_in_chunks(48000, input, input.size());
  for (size_t chunk : {1, 5, 480, 4800}) {
    EXPECT_EQ(resample_in_chunks(48000, input, chunk), whole) << chunk;
  }
}

TEST(Resampler, FirstShortChunkAt48kGivesNothingYet) {
  auto state = design_lowpass(48000);
  // The 66 starting zeros and 67 samples fill one window of 133, but an output needs two
  // neighbouring low-passed samples, even where it falls exactly on the first.
  EXPECT_TRUE(resample(state, std::vector<float>(67, 0.5f)).empty());
  EXPECT_FALSE(resample(state, std::vector<float>(3, 0.5f)).empty());
}

TEST(Resampler, EmptyChunkChangesNothing) {
  auto state = design_lowpass(44100);
  (void)resample(state, sine(300, 0.5, 44100, 1000));
  const auto before = state;
  EXPECT_TRUE(resample(state, {}).empty());
  EXPECT_EQ(state.window, before.window);
  EXPECT_EQ(state.position, before.position);
}

// The taps sum to 1, so a constant input must come out unchanged.
TEST(Resampler, DirectCurrentSettlesToOne) {
  const auto out = resample_in_chunks(48000, std::vector<float>(4800, 1.0f), 480);
  ASSERT_GT(out.size(), 100u);
  // After the first N = 133 input samples (about 45 outputs) the filter is full.
  for (size_t i = 45; i < out.size(); ++i) ASSERT_NEAR(out[i], 1.0f, 1e-5f) << i;
}

TEST(Resampler, PassesSpeechBandAndStopsAboveEightKilohertz) {
  struct Case {
    uint32_t rate;
    double frequency;
    double min_gain;
    double max_gain;
  };
  const Case cases[] = {
      {48000, 1000, 0.99, 1.01},
      {44100, 1000, 0.99, 1.01},
      {48000, 12000, 0.0, 0.01},  // at least 40 dB down
      {44100, 12000, 0.0, 0.01},
  };
  for (const auto& c : cases) {
    const auto input = sine(c.frequency, 0.5, c.rate, c.rate);
    const auto out = resample_in_chunks(c.rate, input, 480);
    // The measurement skips the first 1000 outputs, where the filter is still filling. Unfiltered,
    // 12 kHz would fold to 4 kHz at the 16 kHz output rate, and the RMS would include it.
    const double gain = rms(out, 1000, out.size() - 100) / rms(input, 0, input.size());
    EXPECT_GE(gain, c.min_gain) << c.rate << " Hz input, " << c.frequency << " Hz";
    EXPECT_LE(gain, c.max_gain) << c.rate << " Hz input, " << c.frequency << " Hz";
  }
}

TEST(Resampler, OutputCountFollowsTheRate) {
  // One second in 10 ms chunks; only the filter's half length (and the
  // interpolation's last sample) are still held back.
  for (uint32_t rate : {44100u, 48000u, 22050u, 8000u}) {
    const auto out = resample_in_chunks(rate, sine(500, 0.5, rate, rate), rate / 100);
    // At 48 kHz this is 66 + 1 = 67 input samples, so about (48000 - 67) / 3 = 15978 outputs are
    // expected.
    const double held = static_cast<double>((design_lowpass(rate).taps.size() - 1) / 2 + 1);
    const double expected = (rate - held) * 16000.0 / rate;
    EXPECT_NEAR(static_cast<double>(out.size()), expected, 1.0) << rate;
  }
}

TEST(Resampler, UpsamplesEightKilohertzByLinearInterpolation) {
  const std::vector<float> input = {0.0f, 1.0f, -1.0f, 0.5f};
  auto state = design_lowpass(8000);
  const auto out = resample(state, input);
  // Positions advance by 0.5, so the last output is halfway between -1 and 0.5, which is -0.25.
  // Position 3 would need a fifth input sample. These values are exact in binary, which allows
  // comparison by equality.
  const std::vector<float> expected = {0.0f, 0.5f, 1.0f, 0.0f, -1.0f, -0.25f};
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace plappino::audio
