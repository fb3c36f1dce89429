/*
 * Hands a task to another thread's loop and blocks the caller until the task is done, or until the
 * limit passes without it having started. Both sides meet in one shared record guarded by its
 * mutex.
 */
#include "desktop/main_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace plappino::desktop {

bool post_and_wait(const std::function<bool(std::function<void()>)>& post, std::function<void()> task,
                   std::chrono::milliseconds limit, WhenLate when_late) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    bool abandoned = false;
  };
  // Shared, because a posted task may run after the caller has given up and returned.
  auto wait = std::make_shared<Wait>();
  const bool posted = post([wait, when_late, task = std::move(task)] {
    {
      std::scoped_lock lock(wait->mutex);
      if (wait->abandoned && when_late == WhenLate::dropped) return;
      wait->started = true;
    }
    task();
    {
      std::scoped_lock lock(wait->mutex);
      wait->done = true;
    }
    wait->changed.notify_all();
  });
  if (!posted) return false;
  std::unique_lock lock(wait->mutex);
  // Starting sends no signal; a task still running at the limit is noticed when the condition is
  // read once more.
  if (!wait->changed.wait_for(lock, limit, [&] { return wait->started; })) {
    wait->abandoned = true;
    return false;
  }
  // Once started it finishes: the caller's locals it uses must outlive it.
  wait->changed.wait(lock, [&] { return wait->done; });
  return true;
}

}  // namespace plappino::desktop
