/*
 * Checks the word rules against small hand-made lists, where each frequency and split can be
 * followed by eye, and then against the embedded list. The small lists isolate single rules such
 * as the minimum part lengths and the linking letter. The embedded cases pin real frequencies, so
 * changing the list's data can break them without any change to the code.
 */
#include "recordings/known_words.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace plappino::recordings {
namespace {

TEST(WordList, ReadsLinesCommentsAndOddFrequencies) {
  // Surrounding blanks and a plus sign are accepted in a frequency. An empty, non-numeric or too
  // large one leaves the word listed with 0, whereas a line without a tab adds no word.
  const WordList list(
      "# a comment\tmit Tab\n"
      "Haus\t137\n"
      "ohne Tab\n"
      "Leer\t\n"
      "Plus\t +42 \n"
      "Kaputt\tzwölf\n"
      "Hoch\t256\n"
      "Haus\t12\n");
  EXPECT_EQ(list.find("# a comment"), std::nullopt);
  EXPECT_EQ(list.find("ohne Tab"), std::nullopt);
  EXPECT_EQ(list.find("Haus"), 12);  // a later line replaces an earlier one
  EXPECT_EQ(list.find("Plus"), 42);
  for (const char* zero : {"Leer", "Kaputt", "Hoch"}) EXPECT_EQ(list.find(zero), 0) << zero;
}

TEST(KnownWords, RulesOnASmallList) {
  const WordList list(
      "Kunden\t117\nAkte\t90\nWartung\t94\nFenster\t100\nMcKinsey\t82\närger\t50\nHaus\t137\n"
      "Haber\t30\nKorn\t70\nNull\t0\nabc\t20\n");
  struct Case {
    const char* word;
    std::optional<int> frequency;
    bool known;
  };
  // Frequency and verdict are checked separately because they can differ: "KOLLEGIN" has no
  // frequency here yet is known from the fixed list, while "Ärger" has one that is too low.
  const Case cases[] = {
      {"Haus", 137, true},           {"HAUS", 137, true},  // lower case, then capitalised
      {"haus", 137, true},           {"Ärger", 50, false}, // below 60, too short to split
      {"McKinsey", 82, true},        {"McKunden", std::nullopt, false},  // inner capital: no split
      {"Kundenakte", std::nullopt, true},        // Kunden + akte
      {"Wartungsfenster", std::nullopt, true},   // Wartung + linking s + fenster
      {"Haberkorn", std::nullopt, true},         // heads found at any frequency
      {"Nullkorn", std::nullopt, true},          // a frequency of 0 still counts in a split
      {"Schwertfeger", std::nullopt, false},
      {"E-Mails", std::nullopt, true},  {"Emails", std::nullopt, false},
      {"KOLLEGIN", std::nullopt, true}, {"abckorn", std::nullopt, true},  // abc + korn
      {"Hausakte", std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_frequency(c.word, list), c.frequency) << c.word;
    EXPECT_EQ(is_known_word(c.word, list), c.known) << c.word;
  }
}

TEST(KnownWords, SplitPositionsLeaveThreeAndFour) {
  // "abcdefg": the only split is abc + defg; "abcdef" is never split.
  const WordList list("abc\t1\ndefg\t1\nab\t1\ncdef\t1\n");
  EXPECT_TRUE(is_known_word("abcdefg", list));
  // Both "ab" and "cdef" are listed, so it is the length limit of seven that rejects this word.
  EXPECT_FALSE(is_known_word("abcdef", list));
  // A linking letter may only go when three characters remain.
  const WordList linking("abc\t1\ndefgh\t1\n");
  // The head "abcs" is not listed, but without its s it is "abc", just long enough.
  EXPECT_TRUE(is_known_word("abcsdefgh", linking));
  const WordList short_head("ab\t1\ndefgh\t1\n");
  // Here the head "abs" would shrink to the listed "ab", which has only two characters.
  EXPECT_FALSE(is_known_word("absdefgh", short_head));
}

TEST(KnownWords, SpecialSpelling) {
  struct Case {
    const char* word;
    bool special;
  };
  // "2024" has digits but no letter, and a capital in first place does not count, as "Haus" shows.
  const Case cases[] = {{"iPad", true},   {"B2B", true},  {"2024", false}, {"Haus", false},
                        {"3D-Druck", true}, {"ÖkoÄrger", true}, {"x", false}, {"A4", true}};
  for (const Case& c : cases) EXPECT_EQ(is_special_spelling(c.word), c.special) << c.word;
}

TEST(KnownWords, EmbeddedListExamples) {
  EXPECT_EQ(word_frequency("Haus"), 137);
  EXPECT_EQ(word_frequency("ärger"), 50);
  EXPECT_EQ(word_frequency("McKinsey"), 82);
  struct Case {
    const char* word;
    bool known;
  };
  const Case cases[] = {{"Haus", true},          {"McKinsey", true},       {"Ärger", false},
                        {"Kundenakte", true},    {"Wartungsfenster", true}, {"Haberkorn", true},
                        {"Schwertfeger", false}, {"E-Mails", true},        {"Emails", false},
                        {"Zierold", false},      {"Jira", false}};
  for (const Case& c : cases) EXPECT_EQ(is_known_word(c.word), c.known) << c.word;
}

TEST(KnownWords, EmbeddedListIsBuiltOnceForManyThreads) {
  std::vector<const WordList*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of a vector already at full size, so no lock is needed;
  // the slots are read after the joins.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &embedded_word_list(); });
  for (auto& t : threads) t.join();
  for (const WordList* list : seen) EXPECT_EQ(list, seen[0]);
  EXPECT_GT(seen[0]->size(), 200'000u);
}

}  // namespace
}  // namespace plappino::recordings
