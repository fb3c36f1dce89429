/*
 * Checks that one launch per folder becomes the running instance and that later ones reach it and
 * end. A claim has three outcomes: a failure, a null pointer for a later launch, or a guard that
 * holds the lock while it lives. Most tests play both launches in one process, which works because
 * flock treats two separate opens of the lock file as rivals even there; one test starts a real
 * second process.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/subprocess.h"
#include "platform/relaunch.h"
#include "store/test_folder.h"

namespace plappino::platform {
namespace {

TEST(SingleInstanceTest, ALaterLaunchReachesTheFirstAndEnds) {
  store::TestFolder folder;
  std::atomic<int> reached{0};
  auto first = SingleInstance::claim(folder.path(), [&] { ++reached; });
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE(*first, nullptr);

  for (int launch = 1; launch <= 2; ++launch) {
    // The first guard is still alive here, so the lock is held and this claim has to go through
    // the socket.
    auto later = SingleInstance::claim(folder.path(), [] { ADD_FAILURE() << "a later launch serves nobody"; });
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(*later, nullptr);
    // Needs no waiting: the running instance calls its handler before it acknowledges, and the
    // later claim returns null only after reading that answer.
    EXPECT_EQ(reached.load(), launch);
  }
}

TEST(SingleInstanceTest, TheNextLaunchAfterTheFirstEndedBecomesTheFirst) {
  store::TestFolder folder;
  {
    // The guard dies at the closing brace, which stops its thread and closes the lock file.
    auto first = SingleInstance::claim(folder.path(), [] {});
    ASSERT_TRUE(first && *first);
  }
  auto next = SingleInstance::claim(folder.path(), [] {});
  ASSERT_TRUE(next) << next.error();
  EXPECT_NE(*next, nullptr);
}

TEST(SingleInstanceTest, WorksInAFolderWithALongPath) {
  store::TestFolder base;
  // Longer than a socket address can hold.
  const auto deep = base.path() / std::string(120, 'a') / ".local" / "share" / "plappino";
  // Claiming opens the folder but does not create it.
  std::filesystem::create_directories(deep);
  std::atomic<int> reached{0};
  auto first = SingleInstance::claim(deep, [&] { ++reached; });
  ASSERT_TRUE(first) << first.error();
  auto later = SingleInstance::claim(deep, [] {});
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*later, nullptr);
  EXPECT_EQ(reached.load(), 1);
}

constexpr const char* kSecondLaunchDir = "PLAPPINO_TEST_SECOND_LAUNCH_DIR";

TEST(SingleInstanceTest, ASecondProcessReachesTheFirst) {
  store::TestFolder folder;
  std::atomic<int> reached{0};
  auto first = SingleInstance::claim(folder.path(), [&] { ++reached; });
  ASSERT_TRUE(first && *first);

  // This test program, started again to run only the second launch below.
  SpawnOptions second;
  second.argv = {own_executable().string(), "--gtest_filter=SingleInstanceSecondLaunch.*"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // Added to a copy of the current environment, so the second process keeps everything else it
  // needs.
  env.push_back(std::string(kSecondLaunchDir) + "=" + folder.path().string());
  second.env = env;
  second.out = Output::capture;
  const auto ran = run_process(second, std::chrono::seconds(60));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(ran->status.success()) << ran->out;
  // A skipped test also ends the program with success, so this count is what proves that the
  // second launch took place.
  EXPECT_EQ(reached.load(), 1);
}

// Runs only inside the process started above.
TEST(SingleInstanceSecondLaunch, FindsTheFirstAndIsToldToEnd) {
  // Unset in an ordinary run of the whole program, where this test skips itself.
  const char* folder = std::getenv(kSecondLaunchDir);
  if (!folder) GTEST_SKIP() << "only as the second process of ASecondProcessReachesTheFirst";
  auto later = SingleInstance::claim(folder, [] {});
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*later, nullptr);
}

TEST(SingleInstanceTest, AMissingFolderIsAFailure) {
  store::TestFolder folder;
  auto result = SingleInstance::claim(folder / "fehlt", [] {});
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace plappino::platform
