#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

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
    auto later = SingleInstance::claim(folder.path(), [] { ADD_FAILURE() << "a later launch serves nobody"; });
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(*later, nullptr);
    EXPECT_EQ(reached.load(), launch);
  }
}

TEST(SingleInstanceTest, TheNextLaunchAfterTheFirstEndedBecomesTheFirst) {
  store::TestFolder folder;
  {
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
  const auto deep = base.path() / std::string(120, 'a') / "Application Support" / "one.lindenhaus.voxhafen.desktop";
  std::filesystem::create_directories(deep);
  std::atomic<int> reached{0};
  auto first = SingleInstance::claim(deep, [&] { ++reached; });
  ASSERT_TRUE(first) << first.error();
  auto later = SingleInstance::claim(deep, [] {});
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(*later, nullptr);
  EXPECT_EQ(reached.load(), 1);
}

TEST(SingleInstanceTest, AMissingFolderIsAFailure) {
  store::TestFolder folder;
  auto result = SingleInstance::claim(folder / "fehlt", [] {});
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace plappino::platform
