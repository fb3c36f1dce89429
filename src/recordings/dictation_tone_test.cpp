/*
 * A single table runs dictation_tone over pairs of setting and field kind and names the failing
 * pair.
 */
#include "recordings/dictation_tone.h"

#include <gtest/gtest.h>

namespace plappino::recordings {
namespace {

TEST(DictationToneTest, TheToneSettingOrTheFieldKindDecides) {
  struct Case {
    std::string_view setting, kind;
    std::optional<std::string> tone;
  };
  // The last three rows show that a fixed setting overrides the field, and that an empty setting
  // behaves like "auto".
  const Case cases[] = {
      {"auto", "chat", "casual"}, {"auto", "mail", "formal"}, {"auto", "note", std::nullopt},
      {"auto", "other", std::nullopt}, {"formal", "chat", "formal"}, {"casual", "other", "casual"},
      {"", "mail", "formal"},
  };
  for (const auto& c : cases) EXPECT_EQ(dictation_tone(c.setting, c.kind), c.tone) << c.setting << c.kind;
}

}  // namespace
}  // namespace plappino::recordings
