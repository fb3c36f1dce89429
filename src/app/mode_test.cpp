/*
 * Runs `choose_mode` over a table of argument lists and compares every field of the result, so a
 * row also proves that the options it does not mention left nothing behind.
 */
#include "app/mode.h"

#include <gtest/gtest.h>

namespace plappino::app {
namespace {

using Args = std::vector<std::string>;

// One argument list and the mode it must give. The defaults equal those of `Mode`: a row that ends
// after `kind` expects no archive arguments, an empty path and both switches off.
struct Case {
  const char* what;
  Args args;
  ModeKind kind;
  Args archive_args = {};
  std::string path = {};
  bool meeting = false;
  bool paste = false;
};

TEST(ModeTest, ChoosesTheProgramFromTheArguments) {
  // The path and the switches are searched for independently. In {"plappino", "--datei",
  // "--meeting"} the last argument is therefore both: it becomes the path and also sets `meeting`.
  const std::vector<Case> cases = {
      {"no arguments", {"plappino"}, ModeKind::application},
      {"archive alone", {"plappino", "--archiv"}, ModeKind::archive_cli},
      {"archive with its command", {"plappino", "--archiv", "status"}, ModeKind::archive_cli, {"status"}},
      {"archive after file dictation", {"plappino", "--datei", "a.wav", "--archiv", "koppeln", "X"},
       ModeKind::archive_cli, {"koppeln", "X"}},
      {"archive before file dictation", {"plappino", "x", "--archiv", "--datei", "a.wav"},
       ModeKind::archive_cli, {"--datei", "a.wav"}},
      {"the first archive counts", {"plappino", "--archiv", "a", "--archiv", "b"}, ModeKind::archive_cli,
       {"a", "--archiv", "b"}},
      {"file dictation with switches before it", {"plappino", "--einfuegen", "--meeting", "--datei", "f.m4a"},
       ModeKind::file_dictation, {}, "f.m4a", true, true},
      {"file dictation last gives an empty path", {"plappino", "--meeting", "--datei"},
       ModeKind::file_dictation, {}, "", true, false},
      {"the argument after --datei is the path even when it is an option", {"plappino", "--datei", "--meeting"},
       ModeKind::file_dictation, {}, "--meeting", true, false},
      {"meeting alone starts the application", {"plappino", "--meeting"}, ModeKind::application},
      {"paste alone starts the application", {"plappino", "--einfuegen"}, ModeKind::application},
      {"no short or = forms", {"plappino", "--archiv=status", "--datei=a.wav", "--ARCHIV"}, ModeKind::application},
      {"the program path is no option", {"--archiv"}, ModeKind::application},
      {"the selection keeper stands alone", {"plappino", "--auswahl-halten"}, ModeKind::selection_keeper},
      {"the selection keeper's argument among others is none", {"plappino", "--auswahl-halten", "x"},
       ModeKind::application},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as the checks below are the same lines for each case.
    SCOPED_TRACE(c.what);
    const Mode mode = choose_mode(c.args);
    EXPECT_EQ(mode.kind, c.kind);
    EXPECT_EQ(mode.archive_args, c.archive_args);
    EXPECT_EQ(mode.file_path, c.path);
    EXPECT_EQ(mode.meeting, c.meeting);
    EXPECT_EQ(mode.paste, c.paste);
  }
}

}  // namespace
}  // namespace plappino::app
