/*
 * Runs posted tasks one at a time, when they are due, on a detached thread that the first post
 * starts. Posting and running share the task list under one mutex, and each post wakes the thread
 * to look again.
 */
#include "platform/event_thread.h"

namespace plappino::platform::detail {

void EventThread::post(std::chrono::steady_clock::time_point due, std::function<void()> task) {
  std::lock_guard lock(m_);
  if (!started_) {
    started_ = true;
    std::thread t([this] { run(); });
    id_ = t.get_id();
    t.detach();
  }
  tasks_.emplace(due, std::move(task));
  cv_.notify_all();
}

void EventThread::run() {
  std::unique_lock lock(m_);
  for (;;) {
    if (tasks_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = tasks_.begin();
    if (first->first > std::chrono::steady_clock::now()) {
      // Waits for the earliest task only. A post ends the wait early, and the loop then picks the
      // first task anew, so one due sooner is not held up.
      cv_.wait_until(lock, first->first);
      continue;
    }
    auto task = std::move(first->second);
    tasks_.erase(first);
    // The task runs without the lock, so it may post further tasks itself and other threads can
    // post meanwhile. It was moved out and erased before, as the list may change during the run.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace plappino::platform::detail
