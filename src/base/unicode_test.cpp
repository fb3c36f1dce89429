/*
 * Checks the Unicode helpers against literal strings and characters, with tables where one rule
 * has several edge cases. The cases concentrate on boundaries: characters of several bytes,
 * invalid bytes, look-alike categories and invisible controls. The tests share no state and can
 * run in any order.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plappino {
namespace {

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode("\u00A0\u2003 Grüße\t\n\u3000"), "Grüße");
  EXPECT_EQ(trim_unicode(" a b "), "a b");
  EXPECT_EQ(trim_unicode("\u200B x"), "\u200B x");  // zero-width space is not White_Space
  EXPECT_EQ(trim_unicode(" \u2028 "), "");
  EXPECT_EQ(trim_unicode(""), "");
}

TEST(Unicode, CaseMapping) {
  // Under root rules the dotted capital İ becomes two characters, i and a combining dot above.
  EXPECT_EQ(to_lower("ÄÖÜ STRASSE ẞ İ"), "äöü strasse ß i̇");
  // Upper-casing can lengthen a text: six characters become seven.
  EXPECT_EQ(to_upper("straße"), "STRASSE");
}

TEST(Unicode, AsciiCaseInsensitiveEquality) {
  EXPECT_TRUE(equal_ignoring_ascii_case("Anna Berg", "aNNA bERG"));
  // Both strings have five bytes, so the length check passes and the differing second byte of ö
  // and Ö decides.
  EXPECT_FALSE(equal_ignoring_ascii_case("Jörg", "JÖRG")) << "only ASCII letters fold";
  EXPECT_FALSE(equal_ignoring_ascii_case("Anna", "Anna "));
  // These two differ by 0x20, just as "A" and "a" do, and sit right before the letter ranges;
  // folding by that bit alone would make them equal.
  EXPECT_FALSE(equal_ignoring_ascii_case("@", "`")) << "no folding outside the letters";
}

TEST(Unicode, CountAndCutByCharacters) {
  struct Case { std::string text; size_t count; size_t cut_at; std::string cut; };
  // The empty text asks for more characters than exist, and the last case for exactly all of them,
  // which must return the invalid byte unchanged rather than as U+FFFD.
  const Case cases[] = {
      {"", 0, 3, ""},
      {"abc", 3, 2, "ab"},
      {"äöü", 3, 2, "äö"},
      {"😀x😀", 3, 1, "😀"},
      {"e\u0301", 2, 1, "e"},  // a combining mark is a character of its own
      {"ab\xFF", 3, 3, "ab\xFF"},  // an invalid byte counts as one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(char_count(c.text), c.count) << c.text;
    EXPECT_EQ(take_chars(c.text, c.cut_at), c.cut) << c.text;
  }
}

TEST(Unicode, LetterTests) {
  EXPECT_TRUE(is_letter(U'ß'));
  EXPECT_TRUE(is_letter(U'é'));
  EXPECT_FALSE(is_letter(U'1'));
  EXPECT_TRUE(is_alphanumeric(U'1'));
  EXPECT_FALSE(is_alphanumeric(U'-'));
  EXPECT_TRUE(is_white_space(U'\u00A0'));
}

TEST(Unicode, NumericAndUppercase) {
  struct Case {
    char32_t c;
    bool alphanumeric, letter_or_numeric, uppercase;
  };
  const Case cases[] = {
      {U'7', true, true, false},     {U'\u00B2', false, true, false},  // superscript two: No
      {U'\u2167', true, true, true}, // Roman numeral eight: Nl, Alphabetic, Uppercase
      {U'\u0663', true, true, false}, // Arabic-Indic three: Nd
      {U'Ä', true, true, true},      {U'ß', true, true, false},
      {U'-', false, false, false},   {U'\u00BD', false, true, false},  // one half: No
  };
  for (const Case& c : cases) {
    // The cast makes a failure print the code point as a number.
    EXPECT_EQ(is_alphanumeric(c.c), c.alphanumeric) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_letter_or_numeric(c.c), c.letter_or_numeric) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_uppercase(c.c), c.uppercase) << static_cast<uint32_t>(c.c);
  }
}

TEST(Unicode, Utf32RoundTrip) {
  std::string s = "Grüße 😀";
  // Holds for valid UTF-8 only, since invalid bytes would come back as U+FFFD.
  EXPECT_EQ(to_utf8(to_u32(s)), s);
  EXPECT_EQ(to_u32("😀").size(), 1u);
}

TEST(Unicode, PrintableTextDropsWhatATerminalWouldObey) {
  struct Case {
    std::string_view label;
    std::string text;
    std::string shown;
  };
  // The NUL case passes its length, 7, because a plain C string would end at the NUL. Its "c" is
  // added separately, as "\x7fc" would read as one longer hex escape. Only the control characters
  // go: the visible rest of an escape sequence, such as "[2J", stays as harmless text.
  const std::vector<Case> cases = {
      {"line feed and tab stay", "a\tb\nc", "a\tb\nc"},
      {"escape sequence loses its ESC", "\x1b[2Jrot\x1b]0;t\a", "[2Jrot]0;t"},
      {"NUL, BEL, CR, backspace, DEL", std::string("a\0b\a\r\b\x7f", 7) + "c", "abc"},
      {"C1 controls (CSI, NEL)", "x\u009b31my\u0085", "x31my"},
      {"bidi marks, overrides, isolates", "a\u200fb\u202ec\u2066d\u2069\u061c\u200e", "abcd"},
      {"letters, umlauts and joiners stay", "Grüße 👩\u200d💻 ß", "Grüße 👩\u200d💻 ß"},
      {"invalid bytes become U+FFFD", "a\xff", "a\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_text(c.text), c.shown) << c.label;
}

}  // namespace
}  // namespace plappino
