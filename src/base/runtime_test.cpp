/*
 * Checks task results, timers and wake-ups, mostly on a ManualRuntime whose queue and fake time
 * move only when the test calls run_pending or advance. A join on a task queued there has to
 * follow run_pending, as one thread does both. The last test uses the process-wide runtime, where
 * pool threads do the work while the test thread blocks.
 */
#include "base/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/clock.h"

namespace plappino {
namespace {

void quiet(const PanicInfo&) {}

class ManualRuntimeTest : public ::testing::Test {
 protected:
  // Declared before rt, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  FakeClock clock;
  ManualRuntime rt{clock};
};

TEST_F(ManualRuntimeTest, TimersRunAtTheirFakeTimeInOrder) {
  std::vector<std::pair<int, std::uint64_t>> runs;
  auto at = [&](int id) { return [&, id] { runs.emplace_back(id, clock.uptime_ns() / 1'000'000); }; };
  std::uint64_t start = clock.uptime_ns() / 1'000'000;
  rt.after(Millis(2600), at(1));
  rt.after(Millis(300), at(2));
  rt.every(Millis(1000), at(3));

  rt.advance(Millis(299));
  EXPECT_TRUE(runs.empty());
  // 299 + 2701 = 3000, so the third periodic run falls exactly on the end of the advance and must
  // still happen.
  rt.advance(Millis(2701));
  std::vector<std::pair<int, std::uint64_t>> expected = {
      {2, start + 300}, {3, start + 1000}, {3, start + 2000}, {1, start + 2600}, {3, start + 3000}};
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(clock.uptime_ns() / 1'000'000, start + 3000);
}

TEST_F(ManualRuntimeTest, CancelledTimersNeverRunAgain) {
  int once = 0, repeated = 0;
  auto a = rt.after(Millis(10), [&] { ++once; });
  // Declared first so that the callback can capture it; the assignment is done before the first
  // run, since timers run only inside advance.
  TimerHandle b;
  b = rt.every(Millis(10), [&] {
    if (++repeated == 2) b.cancel();  // cancelling from inside its own run
  });
  a.cancel();
  rt.advance(Millis(100));
  EXPECT_EQ(once, 0);
  EXPECT_EQ(repeated, 2);
  EXPECT_EQ(rt.active_timers(), 0u);
}

TEST_F(ManualRuntimeTest, SpawnedTaskGivesItsValueOrAnErrorWhenItDies) {
  auto previous = set_panic_handler(&quiet);
  auto good = rt.spawn("sum", [] { return 6 * 7; });
  // The declared int makes this a JoinHandle<int>; a body that only panics would otherwise deduce
  // void.
  auto bad = rt.spawn_blocking("broken", []() -> int { panic("weg"); });
  EXPECT_FALSE(good.is_finished());
  EXPECT_EQ(rt.run_pending(), 2u);
  EXPECT_EQ(good.join(), 42);
  ASSERT_FALSE(bad.join());
  EXPECT_EQ(bad.join().error(), kTaskDiedText);
  set_panic_handler(previous);
}

TEST_F(ManualRuntimeTest, CompletionCallbackRunsEvenWhenTheTaskDies) {
  auto previous = set_panic_handler(&quiet);
  std::optional<Result<void>> answer;
  // The handle is a temporary; the callback survives it in the JoinState that the queued job also
  // holds.
  rt.spawn("broken", [] { throw std::runtime_error("x"); }).on_done([&](const Result<void>& r) { answer = r; });
  rt.run_pending();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  set_panic_handler(previous);
}

TEST_F(ManualRuntimeTest, TasksMayOwnWhatCannotBeCopied) {
  auto owned = std::make_unique<int>(5);
  auto h = rt.spawn("owner", [p = std::move(owned)] { return *p; });
  rt.run_pending();
  EXPECT_EQ(h.join(), 5);
}

TEST_F(ManualRuntimeTest, JobsQueuedByJobsRunInTheSamePass) {
  int n = 0;
  rt.post("outer", [&] { rt.post("inner", [&] { ++n; }); });
  EXPECT_EQ(rt.run_pending(), 2u);
  EXPECT_EQ(n, 1);
}

TEST(ManualRuntimeWithOwnThreads, BlockingWorkRunsOffThePumpSoATaskMayWaitForIt) {
  FakeClock clock;
  ManualRuntime rt(clock, BlockingWork::own_threads);
  // Were the blocking job queued, it would sit behind the very task that waits for it and join
  // would never return.
  auto waits = rt.spawn("waits", [&rt] { return *rt.spawn_blocking("answer", [] { return 42; }).join(); });
  EXPECT_EQ(rt.run_pending(), 1u) << "only the task is queued";
  ASSERT_TRUE(waits.is_finished());
  EXPECT_EQ(waits.join(), 42);
}

TEST(Notifier, KeepsOnePermitForTheNextWait) {
  Notifier n;
  EXPECT_FALSE(n.try_take());
  n.notify();
  n.notify();
  EXPECT_TRUE(n.try_take());
  EXPECT_FALSE(n.try_take());
  n.notify();
  EXPECT_TRUE(n.wait_for(Millis(0)));
  EXPECT_FALSE(n.wait_for(Millis(1)));
}

TEST(Notifier, WakesABlockedThread) {
  Notifier n;
  auto t = spawn_thread("waiter", [&] { n.wait(); });
  // May come before the thread reaches wait; the kept permit then lets it through.
  n.notify();
  EXPECT_TRUE(t.join());
}

TEST_F(ManualRuntimeTest, AsyncWaitEndsByNotifyOrByItsTimeLimit) {
  Notifier n;
  std::vector<bool> answers;
  n.wait_async(rt, Millis(3000), [&](bool woke) { answers.push_back(woke); });
  rt.advance(Millis(2999));
  EXPECT_TRUE(answers.empty());
  rt.advance(Millis(1));
  EXPECT_EQ(answers, std::vector<bool>{false});

  n.wait_async(rt, Millis(3000), [&](bool woke) { answers.push_back(woke); });
  n.notify();
  // Goes past the 3000 ms limit of the second wait too, so a time-out after the notify would show
  // as an extra false.
  rt.advance(Millis(5000));
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  // The notify went to the waiter, so no permit is left over.
  EXPECT_FALSE(n.try_take());
}

TEST(ProcessRuntime, RunsTasksTimersAndBlockingWork) {
  Runtime& rt = runtime();
  EXPECT_EQ(rt.spawn("sum", [] { return 1 + 1; }).join(), 2);
  EXPECT_EQ(rt.spawn_blocking("sum", [] { return 2 + 2; }).join(), 4);

  Notifier fired;
  rt.after(Millis(1), [&] { fired.notify(); });
  // Returns as soon as the timer notifies; the ten seconds are used up only when it fails to run.
  EXPECT_TRUE(fired.wait_for(Millis(10'000)));

  std::atomic<int> ticks{0};
  Notifier third;
  auto h = rt.every(Millis(1), [&] {
    if (++ticks == 3) third.notify();
  });
  EXPECT_TRUE(third.wait_for(Millis(10'000)));
  h.cancel();
  EXPECT_TRUE(h.is_cancelled());
}

}  // namespace
}  // namespace plappino
