/*
 * Runs a table of environments through `current_locale_identifier`, setting or removing all three
 * variables for each row, so nothing from the process's own environment or an earlier row plays
 * in.
 */
#include "platform/locale_region.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace plappino::platform {
namespace {

TEST(LocaleIdentifier, FirstSetVariableWins) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::optional<std::string> expected;
  };
  // 128 characters is the shortest length refused, 127 the longest accepted. The refused row also
  // sets LANG, to show that the search does not go on.
  const std::string too_long(128, 'a');
  const std::string just_fits(127, 'a');
  const Case cases[] = {
      {"de_CH.UTF-8", "fr_FR", "en_US", "de_CH.UTF-8"},
      {"", "fr_CH", "en_US", "fr_CH"},
      {nullptr, nullptr, "it_CH.UTF-8", "it_CH.UTF-8"},
      {nullptr, nullptr, nullptr, std::nullopt},
      {"", "", "", std::nullopt},
      {too_long.c_str(), nullptr, "de_CH", std::nullopt},
      {just_fits.c_str(), nullptr, nullptr, just_fits},
  };
  auto set = [](const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  };
  for (const auto& c : cases) {
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(current_locale_identifier(), c.expected);
  }
}

}  // namespace
}  // namespace plappino::platform
