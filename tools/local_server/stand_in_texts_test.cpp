#include "local_server/stand_in_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace plappino::local_server {
namespace {

TEST(StandInTexts, SecondsWithOneDecimalAndAComma) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Covers rounding up and down (4.16 and 4.149), the carry from 9.96 to "10,0", and negative, NaN
  // and infinite input, which all read as zero.
  const Case cases[] = {{4.2, "4,2"},          {4.16, "4,2"},
                        {4.149, "4,1"},        {0.0, "0,0"},
                        {0.04, "0,0"},         {9.96, "10,0"},
                        {61.5, "61,5"},        {-1.0, "0,0"},
                        {std::nan(""), "0,0"}, {std::numeric_limits<double>::infinity(), "0,0"}};
  for (const Case& c : cases) EXPECT_EQ(seconds_text(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(dictation_sentence(4.2), "Probediktat von 4,2 Sekunden.");
  EXPECT_EQ(batch_sentence(3, 30.04), "Probeteil 3 von 30,0 Sekunden.");
}

TEST(StandInTexts, MinutesTakeEachSentenceOfTheTranscriptAsAPoint) {
  // The decimal commas do not split a sentence. Each paragraph's last sentence ends without a
  // space after its mark, so it tests the remainder branch.
  const Json minutes = Json::parse(minutes_from_transcript(
      "Sprecher 1: Probeteil 0 von 30,0 Sekunden. Probeteil 1 von 2,5 Sekunden.\n\nSprecher 2: Gut so!", "kurz"));
  EXPECT_EQ(minutes["template"], "kurz");
  EXPECT_EQ(minutes["summary"], "Probeprotokoll aus 3 Sätzen der Mitschrift.");
  ASSERT_EQ(minutes["sections"].size(), 1u);
  EXPECT_EQ(minutes["sections"][0]["items"], Json::array({"Sprecher 1: Probeteil 0 von 30,0 Sekunden.",
                                                          "Probeteil 1 von 2,5 Sekunden.", "Sprecher 2: Gut so!"}));

  // Two paragraphs of blanks only: both trim to nothing, so there are no points and no section.
  const Json empty = Json::parse(minutes_from_transcript("  \n\n ", "standard"));
  EXPECT_EQ(empty["summary"], "Die Mitschrift ist leer.");
  EXPECT_TRUE(empty["sections"].empty());
}

}  // namespace
}  // namespace plappino::local_server
