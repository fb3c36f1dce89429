/*
 * Checks the job queue for order, one-at-a-time running, survival of a throwing job and draining
 * on close. Most tests keep the queue in an inner block, so its destructor joins the worker before
 * the results are read. Latches mark the point at which the awaited jobs have done their work.
 */
#include "app/job_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace plappino::app {
namespace {

// Records panics reported through the guard while installed.
class PanicRecorder {
 public:
  // Keeps the handler that was installed before, so the destructor can put it back for later
  // tests.
  PanicRecorder() { previous_ = set_panic_handler(&record); }
  ~PanicRecorder() { set_panic_handler(previous_); }
  static std::vector<std::string> threads() {
    std::scoped_lock lock(mutex());
    return seen();
  }

 private:
  static void record(const PanicInfo& info) {
    std::scoped_lock lock(mutex());
    seen().emplace_back(info.thread);
  }
  static std::mutex& mutex() {
    // The handler is a plain static function without an object, so its mutex and list are static
    // too.
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& seen() {
    static std::vector<std::string> s;
    return s;
  }
  PanicHandler previous_;
};

TEST(JobQueueTest, JobsFromSeveralThreadsRunOneAtATimeInPostingOrder) {
  constexpr int kThreads = 4;
  constexpr int kJobsEach = 50;
  std::mutex order_mutex;
  std::vector<std::pair<int, int>> posted;
  std::vector<std::pair<int, int>> ran;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::latch all_ran(kThreads * kJobsEach);
  {
    JobQueue queue;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kJobsEach; ++i) {
          // Holding the lock around the post fixes the posting order the
          // jobs must follow.
          std::scoped_lock lock(order_mutex);
          posted.emplace_back(t, i);
          queue.post([&, t, i] {
            // A previous value other than 0 means another job is between its add and its subtract;
            // the yield gives such an overlap room to show.
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::yield();
            {
              std::scoped_lock ran_lock(order_mutex);
              ran.emplace_back(t, i);
            }
            running.fetch_sub(1);
            all_ran.count_down();
          });
        }
      });
    }
    for (auto& p : posters) p.join();
    all_ran.wait();
  }
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(ran, posted);
}

TEST(JobQueueTest, AJobThatDiesEndsOnlyItselfAndIsReported) {
  PanicRecorder recorder;
  std::vector<int> ran;
  std::latch done(1);
  {
    JobQueue queue;
    queue.post([&] { ran.push_back(1); });
    queue.post([] { throw std::runtime_error("kaputt"); });
    queue.post([&] {
      ran.push_back(3);
      done.count_down();
    });
    // Jobs run in posting order, so once the third has counted down, the throwing second one has
    // already been dealt with.
    done.wait();
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(PanicRecorder::threads(), std::vector<std::string>{"jobs"});
}

TEST(JobQueueTest, ClosingLetsQueuedJobsFinish) {
  std::atomic<int> count{0};
  {
    JobQueue queue;
    // Nothing waits for these 20 jobs here; the destructor at the end of the block has to let them
    // finish.
    for (int i = 0; i < 20; ++i) queue.post([&] { ++count; });
  }
  EXPECT_EQ(count.load(), 20);
}

TEST(JobQueueTest, ProcessWideQueueRunsPostedJobs) {
  std::latch done(2);
  std::vector<int> ran;
  post_job([&] {
    ran.push_back(1);
    done.count_down();
  });
  post_job([&] {
    ran.push_back(2);
    done.count_down();
  });
  // The shared queue is never destroyed, so this wait alone keeps the captured locals alive until
  // both jobs have used them.
  done.wait();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace plappino::app
