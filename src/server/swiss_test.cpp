/*
 * Checks the locale rule and the address rule against tables of literal inputs; the environment
 * lookup and its once-per-process answer are not exercised here.
 */
#include "server/swiss.h"

#include <gtest/gtest.h>

namespace plappino::server {
namespace {

TEST(SwissLocale, RegionOfIdentifier) {
  struct Case {
    const char* identifier;
    bool swiss;
  };
  // In es_419_CH the piece 419 is not two letters, so CH decides; a lone CH stands in the
  // language's place and names no region. With rg=1 no region can be read, so de_CH@rg=1 falls
  // back to CH.
  const Case cases[] = {
      {"de_CH", true},          {"fr-CH", true},           {"it_CH.UTF-8", true},
      {"de_LI", true},          {"de-Latn-CH", true},      {"de_ch", true},
      {"de_CH@euro", true},     {"gsw_CH", true},          {"de_DE", false},
      {"en_US_POSIX", false},   {"de", false},             {"CH", false},
      {"", false},              {"C", false},              {"en_US@rg=chzzzz", true},
      {"de_CH@rg=dezzzz", false}, {"de_CH@rg=1", true},    {"en_US@rg=LIzzzz", true},
      {"en-US-u-rg-chzzzz", false}, {"es_419_CH", true},   {"de_DE.CH", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_swiss_locale(c.identifier), c.swiss) << c.identifier;
}

TEST(SwissAddress, OnlyAddressesFitForTheToken) {
  struct Case {
    const char* address;
    bool usable;
  };
  // The loopback host must match as a whole: 127.0.0.1.evil.com only begins like one.
  const Case cases[] = {
      {"https://ch.example.com", true},
      {"https://ch.example.com/api/", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost:9", true},
      {"http://[::1]:9", true},
      {"http://ch.example.com", false},
      {"http://127.0.0.1.evil.com", false},
      {"ftp://ch.example.com", false},
      {"ch.example.com", false},
      {"", false},
      {"javascript:alert(1)", false},
  };
  // Compares only whether an address came back, not its text.
  for (const auto& c : cases) EXPECT_EQ(usable_swiss_address(c.address).has_value(), c.usable) << c.address;
}

}  // namespace
}  // namespace plappino::server
