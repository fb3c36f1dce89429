/*
 * Checks `format_shortest` against exact texts, then parses each finite result back to prove that
 * no precision was lost.
 */
#include "recordings/record_text.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

namespace plappino::recordings {
namespace {

// Pairs sit on both sides of each switch of form: 1e15 puts the point after 16 digits and is
// written out, 1e16 needs 17 and gets an exponent; 1e-5 has four leading zeros, 1e-6 would need
// five.
TEST(FormatShortest, Cases) {
  struct Case { double value; const char* text; };
  const Case cases[] = {
      {12.0, "12.0"},       {0.5, "0.5"},
      {0.0, "0.0"},         {-0.0, "-0.0"},
      {1e16, "1e16"},       {1e15, "1000000000000000.0"},
      {1e-7, "1e-7"},       {1e-5, "0.00001"},
      {1e-6, "1e-6"},       {123.456, "123.456"},
      {-35.125, "-35.125"}, {1.5e300, "1.5e300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "0.0"},
      {-std::numeric_limits<double>::infinity(), "0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_shortest(c.value), c.text) << c.text;
    // NaN and infinity are written as 0.0, so they cannot read back to themselves.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(format_shortest(c.value).c_str(), nullptr), c.value);
    }
  }
}

}  // namespace
}  // namespace plappino::recordings
