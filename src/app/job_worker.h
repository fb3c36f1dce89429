#pragma once
// The shortcut's jobs run one at a time, in the order they were posted, on
// one plain thread of their own: a tap that starts a dictation and a second
// tap that finishes it are carried out in that order even while the start
// is still busy.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "base/guarded.h"

namespace plappino::app {

// A job owns everything it needs; it runs once and is then dropped. It
// handles and reports its own failures; one that dies (throws) ends only
// itself: the crash hook reports it and the worker takes the next job.
using Job = std::move_only_function<void()>;

class JobQueue {
 public:
  JobQueue() = default;
  // Lets the queued jobs run, then ends the worker.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Queues the job and returns at once; the worker thread starts with the
  // first job. A job posted after the queue was closed is dropped.
  void post(Job job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  GuardedThread worker_;
};

// Posts to the process-wide queue (created on first use, never ended).
// Callers: the global-shortcut handler.
void post_job(Job job);

}  // namespace plappino::app
