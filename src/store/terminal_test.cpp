/*
 * Checks the paste keys chosen for a window class through one table of cases. The rows cover mixed
 * case, surrounding spaces, ordinary programs, a name that merely begins like a terminal's, and
 * the empty class, which must fall back to command_v.
 */
#include "store/terminal.h"

#include <gtest/gtest.h>

namespace plappino::store {
namespace {

TEST(PasteKeysFor, TerminalsPasteWithTheirOwnKeys) {
  struct Case {
    const char* window_class;
    PasteKeys keys;
  };
  const Case cases[] = {
      {"XTerm", PasteKeys::shift_insert},
      {" UXTerm ", PasteKeys::shift_insert},
      {"URxvt", PasteKeys::shift_insert},
      {"Gnome-terminal", PasteKeys::control_shift_v},
      {"kitty", PasteKeys::control_shift_v},
      {"ST-256COLOR", PasteKeys::control_shift_v},
      {"Thunderbird", PasteKeys::command_v},
      {"com.apple.mail", PasteKeys::command_v},
      {"xterm-like", PasteKeys::command_v},
      {"", PasteKeys::command_v},
  };
  for (const auto& c : cases) EXPECT_EQ(paste_keys_for(c.window_class), c.keys) << c.window_class;
}

}  // namespace
}  // namespace plappino::store
