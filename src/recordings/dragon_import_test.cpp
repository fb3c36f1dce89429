/*
 * Checks the import from the single steps up to the whole: decoding, entities, names and the two
 * scans through tables of cases, then the cleaning and counting, the limits and the reading of
 * real files. The German messages are compared word for word, so a change of wording has to be
 * made here too.
 */
#include "recordings/dragon_import.h"

#include <gtest/gtest.h>

#include <fstream>

#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

using Words = std::vector<std::string>;

// Writes the units without a byte-order mark, so cases add one themselves or leave it out to test
// the guess. Little endian ü (U+00FC) comes out as FC 00.
std::string utf16(std::u16string_view text, bool little_endian) {
  std::string out;
  for (char16_t unit : text) {
    const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
    out += little_endian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(DragonImport, DecodesEveryEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;  // none: not text in any of the encodings
  };
  // The umlauts in the marked cases would expose swapped bytes. The unpaired surrogates end in a
  // single extra byte that must be ignored, and the last case has three bytes, one fewer than the
  // UTF-16 guess needs.
  const Case cases[] = {
      {"UTF-16 LE mark", "\xFF\xFE" + utf16(u"Grüße", true), "Grüße"},
      {"UTF-16 BE mark", "\xFE\xFF" + utf16(u"Grüße", false), "Grüße"},
      {"UTF-16 LE guessed", utf16(u"Kundenakte\nFoo", true), "Kundenakte\nFoo"},
      {"UTF-16 BE guessed", utf16(u"Kundenakte\nFoo", false), "Kundenakte\nFoo"},
      {"UTF-8 mark, bad byte", "\xEF\xBB\xBFGr\xFC\xC3\xBC", "Gr\uFFFDü"},
      {"UTF-8", "Grüße", "Grüße"},
      {"Windows-1252", "K\xE4se \x80\t\r\n", "Käse €\t\r\n"},
      {"byte Windows-1252 leaves undefined", "K\xE4se \x81", std::nullopt},
      {"control byte beside Windows-1252", "K\xE4se\x01", std::nullopt},
      {"unpaired surrogates", "\xFF\xFE" + utf16(u"a\xD800" u"b\xDC00" u"c", true) + "\x01", "a\uFFFDb\uFFFDc"},
      {"pair", "\xFF\xFE" + utf16(u"\xD83D\xDE00", true), "😀"},
      {"short file is never UTF-16", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_word_list(c.bytes), c.text) << c.name;
}

TEST(DragonImport, Entities) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The failing references must come back unchanged, not as U+FFFD or as nothing: a surrogate, a
  // value beyond Unicode, an unknown name and a missing semicolon.
  const Case cases[] = {{"A &amp; B &lt;&gt;&quot;&apos;", "A & B <>\"'"},
                        {"&#x41;&#65;&#X42;&#+67;", "AABC"},
                        {"&#xD800;", "&#xD800;"},
                        {"&foo;", "&foo;"},
                        {"&#x110000;", "&#x110000;"},
                        {"& amp; &amp", "& amp; &amp"},
                        {"&#123456789;", "&#123456789;"},
                        {"&#0000000065;", "&#0000000065;"}};  // semicolon too far away
  for (const Case& c : cases) EXPECT_EQ(decode_entities(c.in), c.out) << c.in;
}

TEST(DragonImport, WordNames) {
  for (const char* yes : {"word", "Word", "TERM", "dict:Written", "a:b:customword", "writtenForm", "written_form"})
    EXPECT_TRUE(is_word_name(yes)) << yes;
  // "word:x" fails because the part after the colon is what counts, and "wört" because only whole
  // names match.
  for (const char* no : {"words", "wört", "", "word:x", "spoken"}) EXPECT_FALSE(is_word_name(no)) << no;
}

TEST(DragonImport, XmlScan) {
  struct Case {
    const char* xml;
    Words entries;
  };
  // Content is expected raw, with its spaces, since trimming happens later. Several cases pin down
  // the tolerance of the scan: a word inside a comment is read, and a closing tag that merely
  // begins with the name is accepted.
  const Case cases[] = {
      {"<word>Kundenakte &amp; Co</word>", {"Kundenakte & Co"}},
      {"<Word> Foo </Word>", {" Foo "}},
      {"<word>A<b/>B</word>", {}},
      {"<dict:Written>Foo</dict:Written>", {"Foo"}},
      {"<entry word='Schwertfeger'/>", {"Schwertfeger"}},
      {"<entry a=\"1\" term = \"x&gt;y\" phrase='it\"s'>", {"x>y", "it\"s"}},
      {"<entry = 'x' word='y'>", {}},
      {"<entry word=x word='y'>", {}},
      {"<word>Foo</wordlist>", {"Foo"}},
      {"<!-- <word>Foo</word> -->", {"Foo"}},
      {"<?xml version='1.0'?><words><word>Bar</word></words>", {"Bar"}},
      {"<word>Foo", {}},
      {"<word>Foo</word><word", {"Foo"}},
      {"<word/>", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_word_entries(c.xml), c.entries) << c.xml;
}

TEST(DragonImport, PlainScan) {
  // The comment and header lines leave no entry, whereas the blank line and the empty rest after
  // the last line break each leave an empty one.
  EXPECT_EQ(plain_word_entries("Schwertfeger\\schwert feger\n  # Kommentar\n@Kopf\nFoo\tBar\r\n\n"),
            (Words{"Schwertfeger", "Foo", "", ""}));
}

// After a failure the test goes on with an empty import, so the message is shown and no missing
// value is accessed.
DragonImport read_ok(std::string_view bytes, const Words& existing = {}, std::size_t room = 100) {
  auto result = read_dragon_words(bytes, existing, room);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return result.value_or(DragonImport{});
}

TEST(DragonImport, CleansAndCounts) {
  // Fourteen lines give nine usable words. The repeat of Qwrtz, the single X, the dashes, the 41
  // letters and the entry with a control character fall away before anything is counted.
  const DragonImport r = read_ok(
      "'Qwrtz'\nQWRTZ\n  Bar   Baz  \nX\n---\n" + std::string(41, 'q') + "\nHaus\nMcKinsey\niPad\n"
      "E-Mail-Adresse\nKundenakte\nSchwertfeger\n\"Zierold\"\nctrl\x7f" "char\n");
  EXPECT_EQ(r.words, (Words{"Qwrtz", "Bar Baz", "McKinsey", "iPad", "E-Mail-Adresse", "Schwertfeger", "Zierold"}));
  EXPECT_EQ(r.known, 2u);  // Haus, Kundenakte
  EXPECT_EQ(r.found, 9u);
  EXPECT_EQ(r.already, 0u);
  EXPECT_EQ(r.left_out, 0u);
}

TEST(DragonImport, ExistingWordsAndRoom) {
  // The own words differ in case and in a leading space, yet both must be recognised.
  const DragonImport all_own = read_ok("Foo\nbar\n", {" foo", "BAR"});
  EXPECT_TRUE(all_own.words.empty());
  EXPECT_EQ(all_own.already, all_own.found);

  const std::string five = "Qwrtz\nZierold\nZxcvb\nPlonkadonk\nBrummelbix\n";
  const DragonImport two_left = read_ok(five, {}, 2);
  EXPECT_EQ(two_left.words, (Words{"Qwrtz", "Zierold"}));
  EXPECT_EQ(two_left.left_out, 3u);
  // Even with no room, Haus is counted as known and not as left out, because that test comes
  // first.
  const DragonImport none_left = read_ok(five + "Haus\n", {}, 0);
  EXPECT_TRUE(none_left.words.empty());
  EXPECT_EQ(none_left.left_out, 5u);
  EXPECT_EQ(none_left.known, 1u);
}

TEST(DragonImport, Failures) {
  constexpr const char* kNoWords = "In der Datei stehen keine Wörter, die Plappino lesen kann.";
  EXPECT_EQ(read_dragon_words("", {}, 100).error(), kNoWords);
  EXPECT_EQ(read_dragon_words("X\n---\n", {}, 100).error(), kNoWords);
  std::string many;
  // Exactly 5000 different words are still accepted; the one added below tips the list over the
  // limit.
  for (int i = 0; i < 5000; ++i) many += "Wort" + std::to_string(i) + "\n";
  EXPECT_EQ(read_ok(many, {}, 100).found, 5000u);
  EXPECT_EQ(read_dragon_words(many + "Noch1\n", {}, 100).error(),
            "Das ist der ganze Dragon-Wortschatz. Bitte in Dragon nur die eigenen Wörter exportieren.");
}

TEST(DragonImport, FileLimitAndRoom) {
  store::TestFolder folder;
  const auto path = folder.path() / "liste.txt";
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read. The append below adds the one byte too many.
  std::ofstream(path) << std::string(kMaxWordListBytes, 'a');
  EXPECT_EQ(read_word_list_file(path)->size(), kMaxWordListBytes);
  std::ofstream(path, std::ios::app) << 'a';
  EXPECT_EQ(read_word_list_file(path).error(), "Die Datei ist zu groß für eine Wortliste.");
  EXPECT_EQ(read_word_list_file(folder.path() / "fehlt.txt").error(), "Die Datei lässt sich nicht öffnen.");
  // A folder can be opened for reading, so it is the check for a regular file that refuses it.
  EXPECT_EQ(read_word_list_file(folder.path()).error(), "Die Datei lässt sich nicht öffnen.");

  std::string fixups;
  for (int i = 0; i < 98; ++i) fixups += "Wort" + std::to_string(i) + "\n";
  // A rule with an empty right side and a blank line add neither an existing word nor a used
  // place, so 98 words leave room for 2.
  fixups += "falsch =>\n   \n";
  const OwnWordRoom room = own_word_room(fixups);
  EXPECT_EQ(room.existing.size(), 98u);
  EXPECT_EQ(room.room, 2u);
  // Goes well past the limit to show that the room stops at 0 and does not wrap round.
  for (int i = 98; i < 150; ++i) fixups += "Wort" + std::to_string(i) + "\n";
  EXPECT_EQ(own_word_room(fixups).room, 0u);
}

}  // namespace
}  // namespace plappino::recordings
