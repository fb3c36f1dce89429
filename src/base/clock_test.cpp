/*
 * Checks the time helpers against a fake clock moved by hand, then the real clock once the guard
 * is gone.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

namespace plappino {
namespace {

TEST(Clock, FakeClockDrivesEveryReading) {
  ScopedFakeClock fake(5'000);
  EXPECT_EQ(now_ms(), 5'000u);
  EXPECT_EQ(now_secs(), 5u);
  // Compared by difference, because the fake's boot clocks do not start at zero.
  auto up = uptime_ms(), boot = boottime_ms();
  fake->advance_ms(250);
  EXPECT_EQ(now_ms(), 5'250u);
  EXPECT_EQ(uptime_ms(), up + 250);
  EXPECT_EQ(boottime_ms(), boot + 250);
  // A sleeping machine moves the wall and sleep-counting clocks only.
  fake->sleep_machine_ms(60'000);
  EXPECT_EQ(uptime_ms(), up + 250);
  EXPECT_EQ(boottime_ms(), boot + 60'250);
}

TEST(Clock, BeforeNineteenSeventyReadsAsZero) {
  // One day before 1970.
  ScopedFakeClock fake(-86'400'000);
  EXPECT_EQ(now_ms(), 0u);
  EXPECT_EQ(now_secs(), 0u);
}

TEST(Clock, SystemClockIsRestored) {
  { ScopedFakeClock fake(1); }
  // The fake would have answered 1 here.
  EXPECT_GT(now_ms(), 1'600'000'000'000u);
}

}  // namespace
}  // namespace plappino
