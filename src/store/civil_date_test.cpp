/*
 * Checks the date conversions at their borders, such as leap days, century years, dates before
 * 1970 and the change to a five-digit year, and checks that now_ms follows the wall clock.
 */
#include "store/civil_date.h"

#include <gtest/gtest.h>

#include "base/clock.h"

namespace plappino::store {
namespace {

TEST(FormatDate, GivesTheUtcDayOfAStoredTime) {
  struct Case {
    std::uint64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {0, "01.01.1970"},
      {86'399'999, "01.01.1970"},
      {86'400'000, "02.01.1970"},
      {951'782'400'000, "29.02.2000"},          // leap day of a 400-year century
      {951'868'800'000, "01.03.2000"},
      {1'709'164'800'000, "29.02.2024"},
      {1'700'000'000'000, "14.11.2023"},
      {1'772'668'800'000, "05.03.2026"},
      {4'107'542'400'000, "01.03.2100"},        // 2100 has no leap day
      {253'402'300'799'999, "31.12.9999"},
      {253'402'300'800'000, "01.01.10000"},     // the year in full
  };
  for (const auto& c : cases) EXPECT_EQ(format_date(c.ms), c.text) << c.ms;
}

TEST(CivilFromDays, CountsBackwardsBefore1970) {
  struct Case {
    std::int64_t days;
    CivilDate date;
  };
  // Day -719,468 is the first day of an era and the day before it the last of the previous one, so
  // these rows cover the rounding for negative values. Each row is checked in both directions.
  const Case cases[] = {
      {0, {1970, 1, 1}},
      {-1, {1969, 12, 31}},
      {-365, {1969, 1, 1}},
      {-366, {1968, 12, 31}},
      {-672, {1968, 2, 29}},
      {-719'468, {0, 3, 1}},
      {-719'469, {0, 2, 29}},  // year 0 is a leap year in the proleptic calendar
      {-719'528, {0, 1, 1}},
      {-719'529, {-1, 12, 31}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
    EXPECT_EQ(days_from_civil(c.date), c.days) << c.days;
  }
}

// The range runs from 1570 to 2770. The step of 37 does not divide the era length, so the days
// tested fall at different places in each era.
TEST(DaysFromCivil, RoundTripsOverFourCenturies) {
  for (std::int64_t days = -146'097; days <= 2 * 146'097; days += 37)
    ASSERT_EQ(days_from_civil(civil_from_days(days)), days) << days;
}

TEST(NowMs, ReadsTheWallClockAndNeverGoesBelowZero) {
  struct Case {
    std::int64_t wall_ms;
    std::uint64_t now;
  };
  // A clock set before 1970 must give 0, not a negative value wrapped into a huge unsigned one.
  const Case cases[] = {{1'700'000'000'123, 1'700'000'000'123}, {0, 0}, {-86'400'000, 0}};
  for (const auto& c : cases) {
    ScopedFakeClock clock(c.wall_ms);
    EXPECT_EQ(now_ms(), c.now) << c.wall_ms;
  }
}

}  // namespace
}  // namespace plappino::store
