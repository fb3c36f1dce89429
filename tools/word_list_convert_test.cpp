/*
 * Converts one small published list that mixes good entries with lines to leave out, then checks
 * both the text and the three counters.
 */
#include "word_list_convert.h"

#include <gtest/gtest.h>

namespace plappino::tools {
namespace {

TEST(WordListConvert, KeepsEntriesInOrderAndLeavesOutUnusedOnes) {
  const std::string published =
      "dictionary=main:de,locale=de,version=54\n"
      " word=der,f=216,flags=,originalFreq=216\n"
      " word=McKinsey,f=82,flags=,originalFreq=82\n"
      " word=dumm,f=0,flags=,originalFreq=87\n"
      " word=kommen,f=149,flags=,originalFreq=149,possibly_offensive=true\n"
      " word=Straße,f=120,flags=abbreviation,originalFreq=120\n"
      "  shortcut=xyz,f=whitelist\n"
      " word=kaputt,f=300,flags=\n"
      "\n";
  const ConvertedWordList out = convert_word_list(published);
  const std::string_view text = out.text;
  ASSERT_TRUE(text.starts_with("# Source: "));
  // The entries begin after the second of the two header lines.
  const std::size_t body = text.find('\n', text.find("# Conversion: ")) + 1;
  EXPECT_EQ(text.substr(body), "der\t216\nMcKinsey\t82\nkommen\t149\nStraße\t120\n");
  EXPECT_EQ(out.kept, 4u);
  EXPECT_EQ(out.dropped_zero, 1u);
  // The shortcut line, which does not start with " word=", and "kaputt", whose 300 exceeds 255.
  // The dictionary line and the empty line are skipped uncounted.
  EXPECT_EQ(out.dropped_malformed, 2u);
}

}  // namespace
}  // namespace plappino::tools
