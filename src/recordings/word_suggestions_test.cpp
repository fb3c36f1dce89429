/*
 * Runs `word_suggestions` against a small fixed word list, so the results do not depend on the
 * embedded one. A table covers the filters and the sentence rules one by one, and a second test
 * covers the ranking and the limit. Both go through `suggest`, which fills in empty own words and
 * dismissed words.
 */
#include "recordings/word_suggestions.h"

#include <gtest/gtest.h>

namespace plappino::recordings {
namespace {

using Texts = std::vector<std::string>;

// Built once and never freed; every test shares it. Compounds rely on its parts: "Kundenakte" on
// Kunden and Akte, "Haberkorn" on Haber and Korn.
const WordList& fixture_list() {
  static const WordList& list = *new WordList("Haus\t137\nKunden\t117\nAkte\t90\närger\t50\nHaber\t30\nKorn\t70\n");
  return list;
}

std::vector<std::string> suggest(const Texts& texts, std::string_view fixups = "", const Texts& ignored = {}) {
  return word_suggestions(texts, fixups, ignored, fixture_list());
}

TEST(WordSuggestions, Cases) {
  struct Case {
    const char* name;
    Texts texts;
    std::string fixups;
    Texts ignored;
    std::vector<std::string> expected;
  };
  // Where nothing is expected, the word mostly still appears in two texts, so that the rule under
  // test rejects it and not the minimum of two. The length case builds 40 times "Q" plus "x", 41
  // characters, one above the limit.
  const Case cases[] = {
      {"found in three dictations",
       {"Heute rief Schwertfeger an.", "Mit Schwertfeger gesprochen.", "Bitte an Schwertfeger."},
       "", {}, {"Schwertfeger"}},
      {"three times in one dictation only",
       {"Schwertfeger, Schwertfeger und Schwertfeger."}, "", {}, {}},
      {"known words never", {"Das Haus ist alt.", "Ein Haus am See."}, "", {}, {}},
      {"only ever at a sentence start", {"Zierold kam.", "Gut. Zierold ging."}, "", {}, {}},
      {"inner capitals and digits anywhere", {"iPad und B2B.", "B2B mit iPad"}, "", {}, {"B2B", "iPad"}},
      {"tokens starting with a digit", {"Der 3D-Druck 2024 lief.", "Noch 3D-Druck 2024."}, "", {}, {}},
      {"compounds of known parts", {"Die Kundenakte von Haberkorn.", "Sag Haberkorn zur Kundenakte."}, "", {}, {}},
      {"own and dismissed words in any case",
       {"Mit Jira und Zierold.", "Mit Jira und Zierold."}, "jira\nfalsch => ZIEROLD", {}, {}},
      {"dismissed", {"Mit Jira.", "Mit Jira."}, "", {" JIRA "}, {}},
      {"punctuation around a word",
       {"Er sagte „Schwertfeger“, dann", "Frau (Schwertfeger) kam"}, "", {}, {"Schwertfeger"}},
      {"a quote after a full stop starts a sentence",
       {"Er sagte \"gut.\" Zierold kam.", "Er sagte \"gut.\" Zierold ging."}, "", {}, {}},
      {"a quote after an exclamation mark does not",
       {"Er rief \"los!\" Zierold kam.", "Er rief \"los!\" Zierold ging."}, "", {}, {"Zierold"}},
      {"a colon ends a sentence", {"Gast: Zierold", "Gast: Zierold"}, "", {}, {}},
      {"two and forty-one characters",
       {"Ab Xy " + std::string(40, 'Q') + "x", "Ab Xy " + std::string(40, 'Q') + "x"}, "", {}, {}},
      {"the spelling seen first", {"mit Müller-Lüdenscheidt", "mit MÜLLER-LÜDENSCHEIDT"}, "", {},
       {"Müller-Lüdenscheidt"}},
  };
  // The name is printed on failure, as all cases share this one line.
  for (const Case& c : cases) EXPECT_EQ(suggest(c.texts, c.fixups, c.ignored), c.expected) << c.name;
}

TEST(WordSuggestions, AtMostEightByCountThenBytes) {
  Texts texts;
  // Nine names for eight places, so exactly one must drop out. "Ixy" has the minimum length of
  // three.
  const std::vector<std::string> names = {"Ärger", "Zierold", "Jira", "Qwert", "Plonk", "Brumm", "Ixy", "Olafo", "Ypsi"};
  for (int i = 0; i < 2; ++i) {
    // The leading "und" keeps the first name from opening a sentence, where its capital would not
    // count.
    std::string text = "und";
    for (const auto& n : names) text += " " + n;
    texts.push_back(text);
  }
  texts.push_back("und Ypsi");  // three dictations: first
  // "Ärger" is 50 in the list: not known, and its capital sorts after ASCII.
  EXPECT_EQ(suggest(texts),
            (std::vector<std::string>{"Ypsi", "Brumm", "Ixy", "Jira", "Olafo", "Plonk", "Qwert", "Zierold"}));
}

}  // namespace
}  // namespace plappino::recordings
