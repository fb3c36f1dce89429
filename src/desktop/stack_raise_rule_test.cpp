#include "desktop/stack_raise_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace plappino::desktop {
namespace {

using namespace std::chrono_literals;

TEST(StackRaiseRuleTest, OnlyAShownManagedWindowAboveCalls) {
  constexpr WindowAbove kManaged{7, true, false};
  constexpr WindowAbove kOtherManaged{8, true, false};
  constexpr WindowAbove kHiddenManaged{9, false, false};
  constexpr WindowAbove kMenu{10, true, true};
  const struct {
    const char* name;
    std::vector<WindowAbove> above;
    std::optional<std::uint64_t> raise_over;
  } cases[] = {
      {"nothing above", {}, std::nullopt},
      {"a window brought forward", {kManaged}, 7},
      {"another's menu or tooltip, or a window that keeps itself on top", {kMenu, kMenu}, std::nullopt},
      {"a managed window that does not show", {kHiddenManaged}, std::nullopt},
      {"a managed window under a tooltip", {kManaged, kMenu}, 7},
      {"the topmost of two", {kManaged, kOtherManaged, kHiddenManaged}, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(managed_window_above(c.above), c.raise_over) << c.name;
}

TEST(StackRaiseRuleTest, AWindowThatAnswersEachRaiseIsNotFoughtForEver) {
  RaiseGuard guard;
  auto now = RaiseGuard::Clock::time_point{} + 1h;
  // The person brings windows forward now and then: each time again.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(guard.may_raise(7, now)) << i;
    now += RaiseGuard::kAnswerTime + 1ms;
  }
  // The focus follows the pointer across two windows, and the window
  // manager raises each it enters at once: each is answered.
  for (int i = 0; i < 20; ++i, now += 60ms) EXPECT_TRUE(guard.may_raise(7 + i % 2, now)) << i;
  // A program raises itself at once after each raise: a few rounds, then
  // its window stays above, also when it comes again later.
  int raised = 0;
  for (int i = 0; i < 100; ++i, now += 60ms) raised += guard.may_raise(9, now) ? 1 : 0;
  EXPECT_EQ(raised, RaiseGuard::kMaxAnswers);
  EXPECT_FALSE(guard.may_raise(9, now + 1h));
  // The next showing starts anew.
  guard.reset();
  EXPECT_TRUE(guard.may_raise(9, now + 1h));
}

}  // namespace
}  // namespace plappino::desktop
