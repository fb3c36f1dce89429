/*
 * Checks the conversions from double to integer types where they are easiest to get wrong: at the
 * edges of the range, at halves and fractions, and for NaN and infinities.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace plappino {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturatingCast, ClampsEveryOutsideValue) {
  EXPECT_EQ(saturating_cast<std::int32_t>(kNaN), 0);
  EXPECT_EQ(saturating_cast<std::int32_t>(kInf), INT32_MAX);
  EXPECT_EQ(saturating_cast<std::int32_t>(-kInf), INT32_MIN);
  // Below 2^31, so it is not clamped but truncated, with the same result.
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.9), INT32_MAX);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0), INT32_MAX);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.7), INT32_MIN);
  EXPECT_EQ(saturating_cast<std::int32_t>(-7.9), -7);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-0.5), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(-1e300), 0u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), UINT64_MAX);
  // The largest double below 2^64 is 2^64 - 2048, so it converts as it is, while the value one
  // line up is 2^64 itself and clamps.
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709550e19), 18446744073709549568ull);
  EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
  EXPECT_EQ(saturating_cast<std::int64_t>(-9.3e18), INT64_MIN);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
  EXPECT_EQ(saturating_cast<std::int16_t>(-40000.0), -32768);
}

TEST(SaturatingRound, RoundsHalvesAwayFromZeroThenClamps) {
  EXPECT_EQ(saturating_round<std::int64_t>(2.5), 3);
  EXPECT_EQ(saturating_round<std::int64_t>(-2.5), -3);
  // Rounds down to 4294967295, the maximum, without clamping.
  EXPECT_EQ(saturating_round<std::uint32_t>(4294967295.4), UINT32_MAX);
  EXPECT_EQ(saturating_round<std::uint32_t>(kNaN), 0u);
}

TEST(ExactInteger, AcceptsOnlyWholeNumbersInRange) {
  EXPECT_EQ(exact_integer<std::uint32_t>(7.0), 7u);
  // -0.0 is not less than 0.0, so it passes the sign check.
  EXPECT_EQ(exact_integer<std::uint32_t>(-0.0), 0u);
  EXPECT_EQ(exact_integer<std::uint32_t>(4294967295.0), UINT32_MAX);
  // -2^63 is the minimum itself and exact as a double, hence accepted; +2^63 is one above the
  // maximum and refused below.
  EXPECT_EQ(exact_integer<std::int64_t>(-9223372036854775808.0), INT64_MIN);
  EXPECT_FALSE(exact_integer<std::uint32_t>(7.5));
  EXPECT_FALSE(exact_integer<std::uint32_t>(-1.0));
  EXPECT_FALSE(exact_integer<std::uint32_t>(4294967296.0));
  EXPECT_FALSE(exact_integer<std::int64_t>(9223372036854775808.0));
  EXPECT_FALSE(exact_integer<std::int32_t>(kNaN));
  EXPECT_FALSE(exact_integer<std::int32_t>(kInf));
}

}  // namespace
}  // namespace plappino
