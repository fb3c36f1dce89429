#pragma once
// The queue of work for the main thread: the thread that calls `run` takes
// tasks one at a time, in the order they were posted, until `stop`.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace plappino::shell {

class MainLoop {
 public:
  // Marks the calling thread as the loop's thread; tasks posted before
  // `run` wait for it. Call once, before `run`, from that thread.
  void adopt_current_thread();
  // Runs tasks until `stop` was called; tasks still queued then are dropped
  // and later posts are refused. A task that throws is reported as a panic
  // of the main thread and the loop goes on.
  void run();
  // Ends `run` after the task now running.
  void stop();

  // False (and the task dropped) once the loop has ended.
  bool post(std::function<void()> task);
  // Runs at once on the loop's thread; elsewhere posts and waits at most
  // `limit`. False when it did not run in time or the loop has ended.
  bool post_and_wait(std::function<void()> task, std::chrono::milliseconds limit);
  bool on_loop_thread() const;
  bool ended() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::optional<std::thread::id> owner_;
  bool stopping_ = false;
  bool ended_ = false;
};

}  // namespace plappino::shell
