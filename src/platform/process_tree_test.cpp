#include "platform/process_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plappino::platform {
namespace {

// A pseudo terminal: the terminal's side and the device a command runs on.
struct PseudoTerminal {
  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    if (const char* name = ::ptsname(master)) device = ::open(name, O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (device >= 0) ::close(device);
    if (master >= 0) ::close(master);
  }
  int master = -1;
  int device = -1;
};

// A process that holds the terminal's side open, as a terminal does, until
// it is ended.
class Holder {
 public:
  explicit Holder(int master) : pid_(::fork()) {
    if (pid_ != 0) return;
    // Only this terminal's side stays open in the child.
    ::close_range(3, static_cast<unsigned>(master) - 1, 0);
    ::close_range(static_cast<unsigned>(master) + 1, ~0U, 0);
    for (;;) ::pause();
  }
  ~Holder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Standard input on the device for the time of a test.
class InputOn {
 public:
  explicit InputOn(int device) : saved_(::dup(0)) { ::dup2(device, 0); }
  ~InputOn() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(ProgramRunsUnder, ItsAncestorsButNotItselfItsChildrenOrTheFirstProcess) {
  EXPECT_TRUE(program_runs_under(static_cast<std::int32_t>(::getppid())));
  EXPECT_FALSE(program_runs_under(static_cast<std::int32_t>(::getpid())));
  EXPECT_FALSE(program_runs_under(0));
  EXPECT_FALSE(program_runs_under(1));
  PseudoTerminal unrelated;
  ASSERT_GE(unrelated.master, 0);
  const Holder child(unrelated.master);
  ASSERT_GT(child.pid(), 0);
  EXPECT_FALSE(program_runs_under(child.pid()));
}

TEST(ProgramRunsUnder, TheHolderOfTheTerminalItsInputIsOn) {
  PseudoTerminal mine;
  PseudoTerminal other;
  ASSERT_GE(mine.device, 0);
  ASSERT_GE(other.device, 0);
  const Holder terminal(mine.master);
  const Holder other_terminal(other.master);
  ASSERT_GT(terminal.pid(), 0);
  ASSERT_GT(other_terminal.pid(), 0);
  const InputOn input(mine.device);
  EXPECT_TRUE(program_runs_under(terminal.pid()));
  EXPECT_FALSE(program_runs_under(other_terminal.pid()));
}

}  // namespace
}  // namespace plappino::platform
