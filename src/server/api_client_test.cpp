/*
 * Checks how the base address follows VOXHAFEN_API and that the Swiss region is decided once per
 * process. The tests change the environment of the whole process.
 */
#include "server/api_client.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "server/swiss.h"

namespace plappino::server {
namespace {

TEST(ApiBase, FromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    std::string base;
  };
  const Case cases[] = {
      {nullptr, std::string(kDefaultApiBase)},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://api.example.ch///", "https://api.example.ch"},
      {"", ""},
      {"///", ""},
      {"https://api.example.ch/\xC3(", std::string(kDefaultApiBase)},
  };
  for (const auto& c : cases) {
    if (c.value) setenv("VOXHAFEN_API", c.value, 1);
    else unsetenv("VOXHAFEN_API");
    EXPECT_EQ(api_base(), c.base) << (c.value ? c.value : "(unset)");
  }
  unsetenv("VOXHAFEN_API");
}

// The only call of detect_swiss_region in this program, so it is the first.
TEST(SwissRegion, TestRegionWinsAndIsReadOnce) {
  // LANG names Germany, so the Swiss result below has to come from the test region.
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("VOXHAFEN_TEST_REGION", "fr_CH", 1);
  EXPECT_TRUE(detect_swiss_region());
  // The region now names Germany, yet the first call's answer is expected to stay.
  setenv("VOXHAFEN_TEST_REGION", "de_DE", 1);
  EXPECT_TRUE(detect_swiss_region());
  unsetenv("VOXHAFEN_TEST_REGION");
}

}  // namespace
}  // namespace plappino::server
