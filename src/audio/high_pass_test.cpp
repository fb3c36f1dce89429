/*
 * Checks the filter by what it does to generated signals: a constant must fade, tones must keep or
 * lose level by frequency, and cutting the samples into several calls must change nothing. Each
 * case starts from a fresh or reset filter, because the history would otherwise affect the first
 * samples.
 */
#include "audio/high_pass.h"

#include <gtest/gtest.h>

#include "audio/test_signals.h"

namespace plappino::audio {
namespace {

TEST(HighPass, RemovesDirectCurrent) {
  auto x = test_signals::constant(0.5f, 16000);
  HighPass filter;
  filter.filter(x);
  EXPECT_GT(std::fabs(x[0]), 0.4f);  // the step passes at first
  // The first 8000 samples are left for the step to settle.
  for (size_t i = 8000; i < x.size(); ++i) ASSERT_LT(std::fabs(x[i]), 1e-4f) << i;
}

TEST(HighPass, PassesSpeechAndDampsRumble) {
  struct Case {
    double frequency;
    double min_gain;
    double max_gain;
  };
  const Case cases[] = {{1000, 0.99, 1.01}, {300, 0.97, 1.02}, {20, 0.0, 0.1}};
  for (const auto& c : cases) {
    const auto input = test_signals::sine(c.frequency, 0.5, 16000, 32000);
    auto out = input;
    HighPass filter;
    filter.filter(out);
    // The output level is divided by the input level over the same stretch, so a maximum of 0.1
    // means 20 Hz loses at least nine tenths.
    const double gain = test_signals::rms(out, 16000, 32000) / test_signals::rms(input, 16000, 32000);
    EXPECT_GE(gain, c.min_gain) << c.frequency;
    EXPECT_LE(gain, c.max_gain) << c.frequency;
  }
}

TEST(HighPass, StateRunsOnAcrossCallsUntilReset) {
  const auto input = test_signals::sine(150, 0.5, 16000, 1000);
  auto whole = input;
  HighPass one;
  one.filter(whole);

  auto split = input;
  HighPass two;
  two.filter(std::span(split).first(333));
  two.filter(std::span(split).subspan(333));
  // Exact equality is fair here: both runs do the same float operations in the same order, and
  // only the history crosses the cut at 333.
  EXPECT_EQ(split, whole);

  two.reset();
  auto again = input;
  two.filter(again);
  EXPECT_EQ(again, whole);
}

// A NaN or infinite sample is filtered as silence; without that it would
// stay in the filter's memory and turn the rest of the recording into NaN.
TEST(HighPass, NonFiniteSamplesAreFilteredAsSilence) {
  const auto input = test_signals::sine(440, 0.5, 16000, 16000);
  auto expected = input;
  expected[100] = 0.0f;
  HighPass reference;
  reference.filter(expected);
  for (float value : {std::nanf(""), INFINITY, -INFINITY}) {
    auto x = input;
    x[100] = value;
    HighPass filter;
    filter.filter(x);
    // A NaN left in x would fail this, since NaN is unequal even to itself.
    EXPECT_EQ(x, expected) << value;
  }
}

}  // namespace
}  // namespace plappino::audio
