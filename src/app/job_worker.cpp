/*
 * One mutex guards the queue and its closed flag, while the worker sleeps on the condition
 * variable until either changes.
 */
#include "app/job_worker.h"

namespace plappino::app {

JobQueue::~JobQueue() {
  {
    std::scoped_lock lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void JobQueue::post(Job job) {
  {
    std::scoped_lock lock(mutex_);
    if (closed_) return;
    jobs_.push_back(std::move(job));
    if (!worker_.joinable()) worker_ = spawn_thread("jobs", [this] { work(); });
  }
  cv_.notify_one();
}

void JobQueue::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // closed and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs with the mutex released, so posting stays possible meanwhile, even from inside
    // the job itself.
    run_guarded("jobs", [&] { job(); });
  }
}

void post_job(Job job) {
  static JobQueue& queue = *new JobQueue;
  queue.post(std::move(job));
}

}  // namespace plappino::app
