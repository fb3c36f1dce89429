/*
 * Runs queued jobs and timers only when the caller asks, on a fake clock, so that time moves in
 * known steps. post queues a job and run_pending runs the queue on the calling thread; timers wait
 * in a map ordered by due time and fire from advance, which moves the clock. One mutex guards the
 * queue and the timers and is released before a job runs, so jobs may post or set timers
 * themselves.
 */
#include <map>

#include "base/clock.h"
#include "base/runtime.h"

namespace plappino {

namespace {
constexpr std::uint64_t kNsPerMs = 1'000'000;
}

struct ManualRuntime::Impl {
  struct Timer {
    std::uint64_t period_ns = 0;  // 0: runs once
    std::shared_ptr<std::atomic<bool>> cancelled;
    Job fn;
  };

  Impl(FakeClock& c, BlockingWork b) : clock(c), blocking(b) {}

  FakeClock& clock;
  const BlockingWork blocking;
  mutable std::mutex m;
  std::deque<std::pair<std::string, Job>> jobs;
  // Due uptime (ns) -> timer; equal times run in the order they were set.
  std::multimap<std::uint64_t, Timer> timers;

  TimerHandle add(Millis delay, std::uint64_t period_ns, Job fn) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t due = clock.uptime_ns() + static_cast<std::uint64_t>(delay.count()) * kNsPerMs;
    std::lock_guard lock(m);
    timers.emplace(due, Timer{period_ns, cancelled, std::move(fn)});
    return TimerHandle(cancelled);
  }

  // Takes the earliest timer due at or before `until`.
  std::optional<std::pair<std::uint64_t, Timer>> take_due(std::uint64_t until) {
    std::lock_guard lock(m);
    // A cancelled timer stays in the map until it comes up here; it is then dropped and the search
    // goes on.
    for (auto it = timers.begin(); it != timers.end() && it->first <= until;) {
      if (it->second.cancelled->load()) {
        it = timers.erase(it);
        continue;
      }
      auto node = timers.extract(it);
      return std::make_pair(node.key(), std::move(node.mapped()));
    }
    return std::nullopt;
  }
};

ManualRuntime::ManualRuntime(FakeClock& clock, BlockingWork blocking)
    : impl_(std::make_unique<Impl>(clock, blocking)) {}
ManualRuntime::~ManualRuntime() = default;

void ManualRuntime::post(std::string name, Job job) {
  std::lock_guard lock(impl_->m);
  impl_->jobs.emplace_back(std::move(name), std::move(job));
}

void ManualRuntime::post_blocking(std::string name, Job job) {
  // The detached thread is outside the queue: run_pending does not run it and pending_jobs does
  // not count it.
  if (impl_->blocking == BlockingWork::own_threads) {
    spawn_thread(std::move(name), std::move(job)).detach();
    return;
  }
  post(std::move(name), std::move(job));
}

TimerHandle ManualRuntime::after(Millis delay, Job fn) {
  return impl_->add(delay, 0, std::move(fn));
}

TimerHandle ManualRuntime::every(Millis period, Job fn) {
  // A period of 0 would mark the timer as running once, so the shortest is 1 ms.
  std::uint64_t period_ns = static_cast<std::uint64_t>(std::max<Millis::rep>(period.count(), 1)) * kNsPerMs;
  return impl_->add(Millis(period_ns / kNsPerMs), period_ns, std::move(fn));
}

std::size_t ManualRuntime::run_pending() {
  std::size_t ran = 0;
  // Jobs posted by a job run in the same call and count in the result.
  for (;;) {
    std::pair<std::string, Job> job;
    {
      std::lock_guard lock(impl_->m);
      if (impl_->jobs.empty()) return ran;
      job = std::move(impl_->jobs.front());
      impl_->jobs.pop_front();
    }
    run_guarded(job.first, [&] { job.second(); });
    ++ran;
  }
}

void ManualRuntime::advance(Millis ms) {
  run_pending();
  std::uint64_t end = impl_->clock.uptime_ns() + static_cast<std::uint64_t>(ms.count()) * kNsPerMs;
  // With a 3 ms periodic timer set at 0, advancing by 10 ms fires it at 3, 6 and 9; the step after
  // the loop takes the clock to 10.
  while (auto due = impl_->take_due(end)) {
    auto& [at, timer] = *due;
    std::uint64_t now = impl_->clock.uptime_ns();
    if (at > now) impl_->clock.advance_ms((at - now) / kNsPerMs);
    run_guarded("timer", [&] { timer.fn(); });
    if (timer.period_ns != 0 && !timer.cancelled->load()) {
      std::lock_guard lock(impl_->m);
      // Counted from the due time, not from the present, so the period does not drift.
      impl_->timers.emplace(at + timer.period_ns, std::move(timer));
    }
    // What the timer posted runs before the next timer moves the clock on.
    run_pending();
  }
  std::uint64_t now = impl_->clock.uptime_ns();
  if (end > now) impl_->clock.advance_ms((end - now) / kNsPerMs);
}

std::size_t ManualRuntime::pending_jobs() const {
  std::lock_guard lock(impl_->m);
  return impl_->jobs.size();
}

std::size_t ManualRuntime::active_timers() const {
  std::lock_guard lock(impl_->m);
  std::size_t n = 0;
  for (const auto& [at, t] : impl_->timers) n += t.cancelled->load() ? 0 : 1;
  return n;
}

}  // namespace plappino
