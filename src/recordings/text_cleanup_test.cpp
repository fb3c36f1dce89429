#include "recordings/text_cleanup.h"

#include <gtest/gtest.h>

namespace plappino::recordings {
namespace {

TEST(StripSoundTags, Cases) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"Guten [MUSIK] Morgen", "Guten Morgen"},
      {"[BLANK_AUDIO]", ""},
      {"[Musik] [MUSIK1] []", "[Musik] [MUSIK1] []"},
      {"a [ ] b", "a b"},
      {"(Musik) ( Lachen ) (KEINE SPRACHE) x", "x"},
      {"(Musik!) (Musik im Hintergrund) (Hust)", "(Musik!) (Musik im Hintergrund) (Hust)"},
      {"(RÄUSPERN) (Geräusche) (Hintergrundgeräusche) ok", "ok"},
      {"\u00A0( stille\u3000) ja", "ja"},  // Unicode white space inside the parentheses
      {"*hustet* ja", "ja"},
      {"**", "**"},
      {"*" + std::string(31, 'x') + "*", "*" + std::string(31, 'x') + "*"},
      {"*" + std::string(30, 'x') + "*", ""},
      {"*😀äö*", ""},  // characters, not bytes, count
      {"**fett**", "**"},
      {"(Hinweis [MUSIK])", "(Hinweis )"},
      {"Danke (Lachen).", "Danke ."},
      {"Erste Zeile\nzweite Zeile", "Erste Zeile zweite Zeile"},
      {"Offen ( und [MUSIK] weiter", "Offen ( und weiter"},
      {"Ende [", "Ende ["},
      {"  Grüße,\t\tStraße!  \r\n", "Grüße, Straße!"},
      {"Hallo 👋 [MUSIK] du", "Hallo 👋 du"},
      {"", ""},
      {" \n\t ", ""},
      // Lossy by design: dictated stars, capitals in brackets and paragraphs.
      {"5 * 3 * 2", "5 2"},
      {"Das ist *sehr* wichtig", "Das ist wichtig"},
      {"Die [USA] und [EU]", "Die und"},
      {"Absatz eins.\n\nAbsatz zwei.", "Absatz eins. Absatz zwei."},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_sound_tags(c.in), c.out) << c.in;
}

TEST(ParseFixups, Lines) {
  EXPECT_EQ(parse_fixups("Kollege\n   \n=> x\nx =>"),
            (std::vector<FixupRule>{{"", "Kollege"}, {"x", ""}}));
  EXPECT_EQ(parse_fixups("a => b => c"), (std::vector<FixupRule>{{"a", "b => c"}}));
  EXPECT_EQ(parse_fixups("kolege => Kollege\r\nMeier\r\n"),
            (std::vector<FixupRule>{{"kolege", "Kollege"}, {"", "Meier"}}));
  EXPECT_EQ(parse_fixups("\u00A0Straße\u3000=>\tStrasse"),
            (std::vector<FixupRule>{{"Straße", "Strasse"}}));
  EXPECT_TRUE(parse_fixups("").empty());
}

TEST(ApplyFixups, Cases) {
  struct Case { std::string fixups, in, out; };
  const Case cases[] = {
      {"kolege => Kollege", "KOLEGE und kolegen", "Kollege und Kollegen"},
      {"äh =>", "äh nähe äh", " ne "},
      {"ÄH =>", "Äh, ja", ", ja"},
      {"a => b\nb => c", "a", "c"},
      {"a => aa", "aaa", "aaaaaa"},
      {"strasse => Straße", "STRASSE und Strassenbahn", "Straße und Straßenbahn"},
      // "ẞ" lowers to "ß", so the capital sharp s matches a rule written with ß.
      {"groß => gross", "GROẞ", "gross"},
      {"über => Über", "ÜBER uber", "Über uber"},
      // Each character is lowered on its own, in the rule as in the text: a
      // final capital sigma still matches.
      {"ΟΔΟΣ => Weg", "οδοσ ΟΔΟΣ", "Weg Weg"},
      {"emoji => 😀", "Ein Emoji!", "Ein 😀!"},
      {"Meier", "meier bleibt", "meier bleibt"},  // a plain own word replaces nothing
      {"", "unverändert", "unverändert"},
      {"x => y", "", ""},
      // Lossy by design: a pattern also matches inside longer words.
      {"rad => Rat", "Fahrrad", "FahrRat"},
      // No normalisation: a decomposed ü is not the precomposed one.
      {"müller => Müller", "mu\u0308ller", "mu\u0308ller"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply_fixups(c.in, parse_fixups(c.fixups)), c.out) << c.fixups << " / " << c.in;
}

TEST(ApplyFixups, PatternWhoseLowerFormIsLongerMatchesOnlyItsLowerForm) {
  // "İ" lowers to "i" plus a combining dot: two characters to match.
  auto rules = parse_fixups("İ => X");
  EXPECT_EQ(apply_fixups("İ i\u0307", rules), "İ X");
}

}  // namespace
}  // namespace plappino::recordings
