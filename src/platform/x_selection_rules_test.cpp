#include "platform/x_selection_rules.h"

#include <gtest/gtest.h>

namespace plappino::platform {
namespace {

TEST(XTimeBefore, ComparesAcrossTheWrapOfTheServersClock) {
  struct Case {
    const char* name;
    unsigned long a, b;
    bool before;
  };
  const Case cases[] = {
      {"earlier", 1000, 2000, true},
      {"later", 2000, 1000, false},
      {"the same time", 5000, 5000, false},
      {"just before the wrap, against just after it", 0xFFFFFF00UL, 0x100, true},
      {"just after the wrap, against just before it", 0x100, 0xFFFFFF00UL, false},
      {"at the wrap", 0xFFFFFFFFUL, 0, true},
      {"almost half the circle ahead", 0, 0x7FFFFFFFUL, true},
      {"more than half the circle ahead counts as behind", 0, 0x80000001UL, false},
  };
  for (const auto& c : cases) EXPECT_EQ(x_time_before(c.a, c.b), c.before) << c.name;
}

TEST(PropertyBytesPerRequest, FitsTheRequestTheServerTakes) {
  constexpr std::size_t kCap = 256 * 1024;
  // Without BIG-REQUESTS a request is at most 65535 units: a quarter
  // megabyte of data no longer fits.
  EXPECT_EQ(property_bytes_per_request(65535, kCap), 65535u * 4 - 28);
  EXPECT_EQ(property_bytes_per_request(4 * 1024 * 1024, kCap), kCap);
  // No server takes less than 4096 units.
  EXPECT_EQ(property_bytes_per_request(0, kCap), 4096u * 4 - 28);
}

}  // namespace
}  // namespace plappino::platform
