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

// Closes every descriptor from 3 on but `keep` (-1: none) and `also`.
void close_all_but(int keep, int also) {
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep && fd != also) ::close(fd);
}

// A process that holds one descriptor open, as a terminal holds its side,
// until it is ended; with `helper` it leaves that to a process it starts
// and holds nothing itself. Once made, the process holds what it keeps.
class Holder {
 public:
  explicit Holder(int keep, bool helper = false) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own, which ends with its helper.
      ::setpgid(0, 0);
      if (helper && ::fork() == 0) {
        close_all_but(keep, -1);
        for (;;) ::pause();
      }
      close_all_but(helper ? -1 : keep, ready[1]);
      (void)::write(ready[1], "x", 1);
      ::close(ready[1]);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    (void)::read(ready[0], &byte, 1);
    ::close(ready[0]);
  }
  ~Holder() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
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

TEST(HoldsATerminal, AProcessHoldingTheOtherSideOrStartingOneThatDoes) {
  PseudoTerminal terminal;
  ASSERT_GE(terminal.master, 0);
  const Holder holder(terminal.master);
  // As a terminal that leaves its side to a helper process.
  const Holder parent(terminal.master, true);
  // The command's side of a terminal is not the terminal's.
  ASSERT_GE(terminal.device, 0);
  const Holder command(terminal.device);
  ASSERT_GT(holder.pid(), 0);
  ASSERT_GT(parent.pid(), 0);
  ASSERT_GT(command.pid(), 0);
  EXPECT_EQ(holds_a_terminal(holder.pid()), true);
  EXPECT_EQ(holds_a_terminal(parent.pid()), true);
  EXPECT_EQ(holds_a_terminal(command.pid()), false);
  // Nothing to know of: no window belongs to these.
  EXPECT_EQ(holds_a_terminal(0), std::nullopt);
  EXPECT_EQ(holds_a_terminal(1), std::nullopt);
}

}  // namespace
}  // namespace plappino::platform
