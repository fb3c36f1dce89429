/*
 * Checks parsing and formatting of shortcuts together: each text is parsed and written back, then
 * compared with its canonical form, or must be refused where none is given.
 */
#include "shell/shortcut.h"

#include <gtest/gtest.h>

namespace plappino::shell {
namespace {

struct ParseCase {
  const char* text;
  const char* canonical;  // nullptr: does not parse
};

class ParseShortcutTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseShortcutTest, ParsesOrRefuses) {
  const ParseCase& c = GetParam();
  const auto parsed = parse_shortcut(c.text);
  if (!c.canonical) {
    EXPECT_FALSE(parsed) << c.text;
    return;
  }
  // Stops the test here on a failed parse, since the next line dereferences the optional.
  ASSERT_TRUE(parsed) << c.text;
  EXPECT_EQ(shortcut_text(*parsed), c.canonical);
}

// F24 and F25 sit on either side of the highest function key. "Alt + Space" fails because the
// blank stays in the token, and "Alt " names neither a modifier nor a key.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseShortcutTest,
    ::testing::Values(ParseCase{"Alt+Space", "Alt+Space"}, ParseCase{"Control+Shift+KeyD", "Control+Shift+KeyD"},
                      ParseCase{"Super+Shift+Alt+Control+KeyA", "Control+Alt+Shift+Super+KeyA"},
                      ParseCase{"Meta+KeyY", "Super+KeyY"}, ParseCase{"cmd+option+ctrl+d", "Control+Alt+Super+KeyD"},
                      ParseCase{"F5", "F5"}, ParseCase{"F24", "F24"}, ParseCase{"Escape", "Escape"},
                      ParseCase{"Shift+1", "Shift+Digit1"}, ParseCase{"Alt+Numpad5", "Alt+Numpad5"},
                      ParseCase{"alt+space", "Alt+Space"}, ParseCase{"", nullptr}, ParseCase{"Alt+", nullptr},
                      ParseCase{"+Space", nullptr}, ParseCase{"Alt", nullptr}, ParseCase{"Alt+Alt+Space", nullptr},
                      ParseCase{"Space+Alt", nullptr}, ParseCase{"KeyA+KeyB", nullptr},
                      ParseCase{"Alt + Space", nullptr}, ParseCase{"F0", nullptr}, ParseCase{"F25", nullptr},
                      ParseCase{"Alt+Blah", nullptr}, ParseCase{"Alt+ß", nullptr}));

// Equality goes through the optionals to the member-wise comparison of Shortcut; the case of the
// text no longer matters once both sides hold "Space".
TEST(ShortcutTest, EqualWhenModifiersAndKeyAreEqual) {
  EXPECT_EQ(parse_shortcut("Alt+Space"), parse_shortcut("alt+space"));
  EXPECT_NE(parse_shortcut("Alt+Space"), parse_shortcut("Alt+Shift+Space"));
}

}  // namespace
}  // namespace plappino::shell
