/*
 * Pins down how cue keys are formed and how whole sentences give way to snippet texts. The key
 * test takes its pairs from a JSON file in the source tree, so it depends on where that tree is
 * found, while the other tests carry their inputs inline. Those compare complete output strings,
 * so spacing, line breaks and swallowed punctuation count as much as the choice of snippet.
 */
#include "recordings/snippets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace plappino::recordings {
namespace {

using store::Snippet;

// The page's own cue key reads the same table.
TEST(CueKey, SharedCases) {
  // Without the variable the path is relative, so the tests must then run from the top of the
  // source tree.
  const char* source = std::getenv("PLAPPINO_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source ? source : ".") / "src/recordings/cue_key_cases.json");
  ASSERT_TRUE(in);
  const auto cases = nlohmann::json::parse(in);
  // An empty table would let the loop below pass without comparing anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) EXPECT_EQ(cue_key(c[0].get<std::string>()), c[1].get<std::string>()) << c[0];
}

TEST(InsertSnippets, Cases) {
  const std::vector<Snippet> address = {{"meine Adresse", "Hauptstr. 1"}};
  // Rows with this snippet show that only missing line breaks are added: "A. B. C." gains a blank
  // line on both sides, while "A.\nB.\nC." keeps its single breaks.
  const std::vector<Snippet> multi = {{"B", "X\nY"}};
  struct Case { std::vector<Snippet> snippets; std::string in, out; };
  const Case cases[] = {
      {address, "Bitte schick es an. Meine Adresse. Danke.", "Bitte schick es an. Hauptstr. 1 Danke."},
      {address, "Meine Adress.", "Hauptstr. 1"},  // one edit within a 12-character key
      {address, "Meine alte Adresse.", "Meine alte Adresse."},
      {address, "Hier ist meine Adresse für dich.", "Hier ist meine Adresse für dich."},
      {address, "MEINE ADRESSE!?", "Hauptstr. 1"},
      {address, "„Meine Adresse“ 😀.", "Hauptstr. 1"},
      {address, "Hallo\nmeine Adresse\nTschüss", "Hallo\nHauptstr. 1\nTschüss"},
      {address, "  Meine Adresse.  ", "  Hauptstr. 1  "},
      {{{"Gruß", "MfG"}}, "Gruss! gruß. Grus.", "MfG MfG Grus."},
      {{{"Grüße", "Viele Grüße"}}, "grüsse.", "Viele Grüße"},
      // 14 characters allow two edits, 7 none.
      {{{"Ende der Durchsage", "E"}}, "Ende der Durchsa.", "E"},
      {{{"abcdefg", "E"}}, "abcdefh.", "abcdefh."},
      {{{"abcdefg", "E"}}, "abcdefg.", "E"},
      // "3.5" and "z.B." are no sentence ends.
      {{{"es sind 35 Tage", "E"}}, "Es sind 3.5 Tage.", "E"},
      {{{"Neu", "E"}}, "Ende...  Neu", "Ende...  E"},
      {multi, "A. B. C.", "A.\n\nX\nY\n\nC."},
      {multi, "A. B.", "A.\n\nX\nY"},
      {multi, "  B. C.", "  X\nY\n\nC."},
      {multi, "A.\nB.\nC.", "A.\nX\nY\nC."},
      {{{"B", "X"}}, "A. B. C.", "A. X C."},
      // Ties go to the first snippet in the list (own before team).
      {{{"Gruß", "eigen"}, {"gruss", "team"}}, "Gruß.", "eigen"},
      // A sentence of punctuation only never matches, not even an empty cue.
      {{{"", "leer"}, {"...", "punkte"}}, "A. ... B", "A. ... B"},
      {address, "", ""},
      {address, " \n ", " \n "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(insert_snippets(c.in, c.snippets), c.out) << c.in;
}

TEST(InsertSnippets, TextComesBackByteForByteWithoutMatch) {
  // The byte \xFF never occurs in valid UTF-8, so output rebuilt from decoded characters would
  // differ.
  const std::string invalid = "Kein Treffer \xFF. Noch einer.";
  EXPECT_EQ(insert_snippets(invalid, {}), invalid);
  const std::vector<Snippet> snippets = {{"anderes", "x"}};
  EXPECT_EQ(insert_snippets(invalid, snippets), invalid);
}

TEST(InsertSnippets, CloserCueWinsOverEarlierOne) {
  // The sentence's key is one edit from the first cue's and equal to the second's, so distance
  // counts before list order.
  const std::vector<Snippet> snippets = {{"Meine Adresse", "fern"}, {"meine Adress", "nah"}};
  EXPECT_EQ(insert_snippets("Meine Adress.", snippets), "nah");
}

}  // namespace
}  // namespace plappino::recordings
