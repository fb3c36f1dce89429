/*
 * Checks the keep-awake child at two levels: the argument list built for it, and real processes
 * started from it. The process tests follow a child from start to its end, once by stop_keep_awake
 * and once by the end of its starting thread. They read /proc and need the setpriv and tail
 * programs.
 */
#include "platform/keep_awake.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace plappino::platform {
namespace {

bool process_exists(int pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// The child runs its waiting command, so the death setting is in place.
bool waits(int pid) {
  // setpriv makes the death setting before it execs tail under the same pid, so the name tail
  // proves the setting is made. 500 tries 10 ms apart give it about five seconds.
  for (int i = 0; i < 500; ++i) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "tail") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(KeepAwake, EveryLevelOfTheCommandDiesWithItsParent) {
  const std::vector<std::string> waiter{"setpriv", "--pdeathsig", "KILL", "--", "tail", "--pid=42", "-f", "/dev/null"};
  EXPECT_EQ(keep_awake_command(42, false), waiter);

  const auto inhibit = keep_awake_command(42, true);
  ASSERT_GT(inhibit.size(), waiter.size());
  // The full command has 17 words: 4 for the outer setpriv, 5 for systemd-inhibit and its options,
  // then the 8 of the waiter.
  EXPECT_EQ(std::vector(inhibit.begin(), inhibit.begin() + 5),
            (std::vector<std::string>{"setpriv", "--pdeathsig", "KILL", "--", "systemd-inhibit"}));
  EXPECT_EQ(std::vector(inhibit.end() - long(waiter.size()), inhibit.end()), waiter)
      << "the lock holder forks its command, which needs its own setting";
}

TEST(KeepAwake, RunsUntilStoppedThenIsKilledAndReaped) {
  auto keep = keep_awake();
  ASSERT_TRUE(keep.child.has_value()) << keep.failure;
  // Read now, because stop_keep_awake empties `keep`.
  const int pid = keep.child->pid();
  EXPECT_FALSE(keep.child->wait_for(std::chrono::milliseconds(300)).has_value()) << "the child waits";
  stop_keep_awake(keep);
  EXPECT_FALSE(keep.child.has_value());
  // A killed child that nobody waited for would keep its /proc entry as a zombie, so this also
  // proves the reaping.
  EXPECT_FALSE(process_exists(pid));
}

TEST(KeepAwake, AMissingProgramIsHeldAndChangesNothing) {
  auto keep = start_keep_awake({"/nonexistent/keep-awake"});
  EXPECT_FALSE(keep.child.has_value());
  EXPECT_FALSE(keep.failure.empty());
  stop_keep_awake(keep);
  EXPECT_TRUE(keep.failure.empty());
}

TEST(KeepAwake, DiesWhenTheThreadThatStartedItEnds) {
  // Declared outside the thread, so the handle outlives it and the child's end is not caused by
  // dropping the handle. The join makes both variables readable here without a lock.
  KeepAwake keep;
  bool waiting = false;
  std::thread([&] {
    keep = keep_awake();
    waiting = keep.child && waits(keep.child->pid());
  }).join();
  ASSERT_TRUE(waiting) << keep.failure;
  const auto status = keep.child->wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value()) << "the child outlived the thread that started it";
  EXPECT_EQ(status->signal, SIGKILL);
}

}  // namespace
}  // namespace plappino::platform
