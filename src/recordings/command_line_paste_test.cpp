/*
 * Checks the rule with a simulated front window but real processes: a child that sleeps, this
 * process holding a pseudo-terminal's master side, and its parent. Each case sets the window in
 * front and compares the whole rule, reach and text.
 */
#include "recordings/command_line_paste.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/subprocess.h"
#include "platform/front_application.h"

namespace plappino::recordings {
namespace {

namespace sim_front = platform::front_app_sim;
using Reach = FrontRule::Reach;

// No process has this id.
constexpr std::int32_t kStranger = 999'999'999;

TEST(CommandLineFrontRule, NoKeyForATerminalOrAWindowThatMayBeOneAndNothingAtAllForItsOwn) {
  // A program of no terminal, as an editor's window would belong to.
  SpawnOptions sleeper;
  sleeper.argv = {"sleep", "600"};
  // Started before the terminal device is opened below; a child started after it could inherit the
  // descriptor and count as holding a terminal.
  auto editor = Child::start(sleeper);
  ASSERT_TRUE(editor.has_value()) << editor.error();
  // This process, holding a terminal's other side as a terminal does.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  const auto self = static_cast<std::int32_t>(::getpid());
  // The parent is a process this program runs under, which the rule asks first: with it in front,
  // even the class XTerm gives this_terminal, not a_terminal.
  const auto parent = static_cast<std::int32_t>(::getppid());
  const FrontRule keys{};
  const FrontRule a_terminal{Reach::clipboard_only, std::string(kFrontIsATerminalText)};
  const FrontRule unknown{Reach::clipboard_only, std::string(kFrontUnknownText)};
  const FrontRule this_terminal{Reach::nothing, std::string(kFrontIsThisTerminalText)};
  struct Case {
    const char* name;
    std::optional<platform::RunningApplication> front;
    FrontRule rule;
  };
  // kStranger appears with two classes: XTerm is settled by the class table before the process is
  // looked at, while the editor's class leaves only the process to ask, and the answer is unknown.
  const Case cases[] = {
      {"an editor", platform::RunningApplication{editor->pid(), "org.example.editor"}, keys},
      {"nothing in front: the paste says so itself", std::nullopt, keys},
      {"another terminal", platform::RunningApplication{kStranger, "XTerm"}, a_terminal},
      {"a terminal of a class of its own", platform::RunningApplication{self, "org.example.console"}, a_terminal},
      {"a window that does not tell its process", platform::RunningApplication{0, "org.example.editor"}, unknown},
      {"a window whose process is not here", platform::RunningApplication{kStranger, "org.example.editor"}, unknown},
      {"the terminal the command runs in", platform::RunningApplication{parent, "XTerm"}, this_terminal},
      {"a window of a program the command runs under", platform::RunningApplication{parent, "org.example.editor"},
       this_terminal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the window of the case before, so the case with nothing in front really has none.
    sim_front::reset();
    if (c.front) {
      sim_front::add_application(*c.front);
      sim_front::set_frontmost(c.front->pid);
    }
    EXPECT_EQ(command_line_front_rule(), c.rule);
  }
  sim_front::reset();
  ::close(master);
}

}  // namespace
}  // namespace plappino::recordings
