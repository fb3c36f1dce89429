#include "desktop/stack_raise_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace plappino::desktop {
namespace {

using namespace std::chrono_literals;

TEST(StackRaiseRuleTest, OnlyAShownManagedWindowAboveCalls) {
  constexpr WindowAbove kManaged{true, false};
  constexpr WindowAbove kHiddenManaged{false, false};
  constexpr WindowAbove kMenu{true, true};
  const struct {
    const char* name;
    std::vector<WindowAbove> above;
    bool raise;
  } cases[] = {
      {"nothing above", {}, false},
      {"a window brought forward", {kManaged}, true},
      {"another's menu or tooltip, or a window that keeps itself on top", {kMenu, kMenu}, false},
      {"a managed window that does not show", {kHiddenManaged}, false},
      {"a managed window under a tooltip", {kManaged, kMenu}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(managed_window_above(c.above), c.raise) << c.name;
}

TEST(StackRaiseRuleTest, AWindowThatAnswersEachRaiseIsNotFoughtForEver) {
  RaiseGuard guard;
  auto now = RaiseGuard::Clock::time_point{} + 1h;
  // The person brings windows forward now and then: each time again.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(guard.may_raise(now)) << i;
    now += RaiseGuard::kAnswerTime + 1ms;
  }
  // A program raises itself at once after each raise: a few rounds, then
  // its window stays above, also when it comes again later.
  int raised = 0;
  for (int i = 0; i < 100; ++i, now += 60ms) raised += guard.may_raise(now) ? 1 : 0;
  EXPECT_EQ(raised, RaiseGuard::kMaxAnswers);
  EXPECT_FALSE(guard.may_raise(now + 1h));
  // The next showing starts anew.
  guard.reset();
  EXPECT_TRUE(guard.may_raise(now + 1h));
}

}  // namespace
}  // namespace plappino::desktop
