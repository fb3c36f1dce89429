#include "base/subprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/file_mask.h"
#include "tests/support/eventually.h"

namespace plappino {
namespace {

SpawnOptions sh(std::string script, Output out = Output::capture, Output err = Output::capture) {
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", std::move(script)};
  o.out = out;
  o.err = err;
  return o;
}

TEST(RunProcess, TellsExitCodeFromSignal) {
  auto ok = run_process(sh("exit 0"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->status.success());

  auto code = run_process(sh("exit 3"));
  ASSERT_TRUE(code);
  EXPECT_EQ(code->status.code, 3);
  EXPECT_FALSE(code->status.signal);

  auto killed = run_process(sh("kill -TERM $$"));
  ASSERT_TRUE(killed);
  EXPECT_FALSE(killed->status.code);
  EXPECT_EQ(killed->status.signal, SIGTERM);
  EXPECT_FALSE(killed->status.success());
}

TEST(RunProcess, CapturesOrDiscardsEachStream) {
  auto both = run_process(sh("printf out; printf err >&2"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->out, "out");
  EXPECT_EQ(both->err, "err");

  auto only_err = run_process(sh("printf out; printf err >&2", Output::discard, Output::capture));
  ASSERT_TRUE(only_err);
  EXPECT_EQ(only_err->out, "");
  EXPECT_EQ(only_err->err, "err");
}

TEST(RunProcess, LargeOutputDoesNotBlockTheChild) {
  auto big = run_process(sh("head -c 1000000 /dev/zero"), std::chrono::seconds(30));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->out.size(), 1000000u);
  EXPECT_FALSE(big->timed_out);
}

TEST(RunProcess, ArgumentsReachTheChildUnchangedWithoutAShell) {
  SpawnOptions o;
  o.argv = {"printf", "%s|%s", "a b; rm -rf /", "$HOME"};
  o.out = Output::capture;
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b; rm -rf /|$HOME");
}

TEST(RunProcess, GivenEnvironmentAndWorkingFolderApply) {
  auto o = sh("printf '%s %s' \"$ONLY\" \"$(pwd)\"");
  o.env = std::vector<std::string>{"ONLY=this"};
  o.working_dir = "/tmp";
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "this /tmp");
}

TEST(RunProcess, OwnProcessGroupIsLedByTheChild) {
  // "<pid> <process group>" of the shell, from /proc (the group is field 5).
  for (const bool own : {false, true}) {
    auto o = sh("read -r pid comm state ppid group rest < /proc/$$/stat; printf '%s %s' $pid $group");
    o.own_process_group = own;
    auto r = run_process(o);
    ASSERT_TRUE(r);
    const auto space = r->out.find(' ');
    ASSERT_NE(space, std::string::npos) << r->out;
    const int pid = std::stoi(r->out.substr(0, space));
    const int group = std::stoi(r->out.substr(space + 1));
    EXPECT_EQ(group, own ? pid : static_cast<int>(::getpgrp())) << own;
  }
}

// The program narrows its own file-creation mask to keep its files
// private; what it starts (an opener, the browser behind it) must not save
// the person's files that way.
TEST(RunProcess, TheChildGetsTheMaskTheProgramStartedWith) {
  ::umask(022);
  narrow_file_mask(077);
  EXPECT_EQ(started_file_mask(), 022u);
  narrow_file_mask(077);
  EXPECT_EQ(started_file_mask(), 022u) << "a second narrowing keeps the person's mask";
  for (const bool own_group : {false, true}) {
    auto o = sh("umask; sh -c umask");
    o.own_process_group = own_group;
    auto r = run_process(o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "0022\n0022\n");
  }
  const mode_t own = ::umask(077);
  EXPECT_EQ(own, 077u) << "the program's own mask stays narrow";
}

TEST(RunProcess, MissingProgramFailsWithGermanText) {
  SpawnOptions o;
  o.argv = {"/nonexistent/program"};
  auto r = run_process(o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Programm konnte nicht gestartet werden: /nonexistent/program");
  o.argv = {"plappino-no-such-program"};
  EXPECT_FALSE(run_process(o)) << "looked up in PATH";
  o.argv = {"/bin/true"};
  o.working_dir = "/nonexistent";
  EXPECT_FALSE(run_process(o)) << "no such working folder";
  o.argv = {};
  EXPECT_FALSE(run_process(o));
}

TEST(RunProcess, TimeLimitKillsTheChild) {
  auto r = run_process(sh("sleep 30"), std::chrono::milliseconds(50));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->status.signal, SIGKILL);
}

// A child that writes without end, as a clipboard owner that never ends
// its transfer: the reader keeps what it may, its waits end on time, and
// run_process ends the child once it wrote more than is kept.
TEST(RunProcess, AChildThatWritesWithoutEndIsEndedWithItsFirstBytesKept) {
  auto endless = sh("yes");
  endless.max_captured = std::size_t{1} << 20;
  auto waited = Child::start(endless);
  ASSERT_TRUE(waited);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(waited->wait_for(std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1)) << "the wait outlived its limit";
  EXPECT_TRUE(waited->overflowed());
  EXPECT_EQ(waited->out().size(), endless.max_captured);

  auto r = run_process(endless, std::chrono::minutes(5));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->overflowed);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->status.signal, SIGKILL);
  EXPECT_TRUE(r->out.starts_with("y\ny\n"));
  EXPECT_EQ(r->out.size(), endless.max_captured);
}

TEST(Child, WaitForGivesNothingWhileItRunsAndDestructionEndsIt) {
  auto c = Child::start(sh("sleep 30"));
  ASSERT_TRUE(c);
  int pid = c->pid();
  EXPECT_FALSE(c->wait_for(std::chrono::milliseconds(10)));
  c->kill(SIGTERM);
  auto st = c->wait();
  EXPECT_EQ(st.signal, SIGTERM);

  auto d = Child::start(sh("sleep 30"));
  ASSERT_TRUE(d);
  pid = d->pid();
  { Child gone = std::move(*d); }
  // Killed and reaped: the process id no longer names our child.
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(Child, WaitForOutputGivesBackAtTheFirstWordAndADetachedChildRunsOn) {
  // It answers, then reads its input to the end: it runs until told.
  int to_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  SpawnOptions options = sh("echo bereit; cat > /dev/null");
  options.input_path = "/proc/self/fd/" + std::to_string(to_child[0]);
  auto c = Child::start(options);
  ::close(to_child[0]);
  ASSERT_TRUE(c);
  // The limit only bounds a failure.
  EXPECT_TRUE(c->wait_for_output(std::chrono::seconds(60)));
  EXPECT_EQ(c->out(), "bereit\n");
  const int pid = c->pid();
  c->detach();
  { Child gone = std::move(*c); }
  EXPECT_EQ(::kill(pid, 0), 0) << "a detached child is not ended with its handle";
  ::close(to_child[1]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);

  auto silent = Child::start(sh("exit 0"));
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->wait_for_output(std::chrono::seconds(60))) << "ends without a word";
}

std::set<int> open_descriptors(int pid) {
  std::set<int> fds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    fds.insert(std::stoi(entry.path().filename().string()));
  return fds;
}

// A line "Name:\tvalue" of /proc/<pid>/status.
std::string status_field(int pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  return {};
}

// What the program holds open, ignores or blocks is its own: a started
// program gets only its standard descriptors and every signal at its
// default, not blocked.
TEST(Child, StartsWithOnlyTheStandardDescriptorsAndDefaultSignals) {
  // Open across an exec unless the child closes it.
  const int inherited = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  // The program ignores a broken pipe; ignoring survives an exec.
  const auto previous_pipe = std::signal(SIGPIPE, SIG_IGN);
  // A signal mask survives an exec as well.
  sigset_t blocked, previous_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);

  for (const Output out : {Output::discard, Output::capture, Output::inherit}) {
    SCOPED_TRACE(static_cast<int>(out));
    SpawnOptions o;
    o.argv = {"sleep", "60"};
    o.env = std::vector<std::string>{};  // no locale files to open
    o.out = out;
    o.err = out;
    auto child = Child::start(o);
    ASSERT_TRUE(child) << child.error();
    const int pid = child->pid();
    // The loader opens and closes the program's libraries first; a
    // descriptor given to the child stays open for as long as it runs.
    const std::set<int> standard{0, 1, 2};
    EXPECT_TRUE(test_support::eventually([&] { return open_descriptors(pid) == standard; }))
        << "still open: " << testing::PrintToString(open_descriptors(pid));
    EXPECT_EQ(status_field(pid, "SigIgn"), "0000000000000000");
    EXPECT_EQ(status_field(pid, "SigBlk"), "0000000000000000");
  }

  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  std::signal(SIGPIPE, previous_pipe);
  ::close(inherited);
}

}  // namespace
}  // namespace plappino
