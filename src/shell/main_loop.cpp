/*
 * Runs posted tasks on one thread, with a single mutex guarding the queue, the owner and both
 * flags. `stop` only raises `stopping_`; `run` sets `ended_` as it leaves, and `post` refuses work
 * after either.
 */
#include "shell/main_loop.h"

#include <memory>

#include "base/guarded.h"

namespace plappino::shell {

void MainLoop::adopt_current_thread() {
  std::scoped_lock lock(mutex_);
  owner_ = std::this_thread::get_id();
}

void MainLoop::run() {
  adopt_current_thread();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // The condition is tested before sleeping, so tasks posted before `run` are found without a
      // wake-up.
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Tested ahead of the queue: with three tasks queued, a `stop` during the first drops the
      // other two.
      if (stopping_) {
        ended_ = true;
        // Destroys the tasks with `mutex_` held, which also wakes the callers of `post_and_wait`.
        // Destructors of captured objects must not call this loop, or they deadlock.
        tasks_.clear();
        cv_.notify_all();
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs without the lock, so a task may itself call `post` or `stop`.
    run_guarded("main", task);
  }
}

void MainLoop::stop() {
  std::scoped_lock lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
}

bool MainLoop::post(std::function<void()> task) {
  std::scoped_lock lock(mutex_);
  if (ended_ || stopping_) return false;
  tasks_.push_back(std::move(task));
  cv_.notify_all();
  return true;
}

bool MainLoop::post_and_wait(std::function<void()> task, std::chrono::milliseconds limit) {
  // Waiting here would block the very thread that has to run the task.
  if (on_loop_thread()) {
    return run_guarded("main", task);
  }
  // Shared with the posted task, which may outlive this wait.
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool settled = false;  // ran, or dropped when the loop ended
    bool ran = false;
  };
  auto done = std::make_shared<Done>();
  // Settles the wait when the task is gone, whether it ran or was dropped.
  std::shared_ptr<void> settle(nullptr, [done](void*) {
    std::scoped_lock lock(done->mutex);
    done->settled = true;
    done->cv.notify_all();
  });
  const bool posted = post([task = std::move(task), done, settle = std::move(settle)] {
    run_guarded("main", task);
    std::scoped_lock lock(done->mutex);
    done->ran = true;
  });
  if (!posted) return false;
  std::unique_lock lock(done->mutex);
  // After a timeout the task stays queued and may still run, so it must not refer to locals of a
  // caller that has moved on.
  done->cv.wait_for(lock, limit, [&] { return done->settled; });
  return done->ran;
}

bool MainLoop::on_loop_thread() const {
  std::scoped_lock lock(mutex_);
  return owner_ == std::this_thread::get_id();
}

bool MainLoop::ended() const {
  std::scoped_lock lock(mutex_);
  return ended_;
}

}  // namespace plappino::shell
