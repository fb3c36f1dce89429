#pragma once
// The process-wide task runtime: a pool for short tasks and timers, a
// separate place for blocking work (HTTP, child processes, joins), and a
// one-permit wake-up. Code that schedules work takes a `Runtime&`, so tests
// pass a ManualRuntime driven by a FakeClock and never sleep.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"

namespace plappino {

using Millis = std::chrono::milliseconds;

// The answer a caller gets from a task whose body panicked.
inline constexpr const char* kTaskDiedText = "Die Aufgabe wurde unerwartet beendet.";

// Handle of a timer from `after` or `every`; copies share the timer.
// Dropping a handle does not stop the timer.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
  // The callback does not start again after this returns (a run already
  // under way on another thread finishes).
  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }
  bool is_cancelled() const { return !cancelled_ || cancelled_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

namespace detail {
template <class T>
struct JoinState {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<T>> result;
  std::vector<std::function<void(const Result<T>&)>> on_done;

  void finish(Result<T> r) {
    std::vector<std::function<void(const Result<T>&)>> callbacks;
    {
      std::lock_guard lock(m);
      result.emplace(std::move(r));
      callbacks.swap(on_done);
    }
    cv.notify_all();
    for (auto& cb : callbacks) cb(*result);
  }
};
}  // namespace detail

// The end of a spawned task: its value, or kTaskDiedText when its body
// panicked.
template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> s) : s_(std::move(s)) {}

  bool is_finished() const {
    std::lock_guard lock(s_->m);
    return s_->result.has_value();
  }
  // Blocks until the task ended. Not on a timer thread, and never on the
  // thread that drives a ManualRuntime before it ran the task.
  Result<T> join() {
    std::unique_lock lock(s_->m);
    s_->cv.wait(lock, [&] { return s_->result.has_value(); });
    return *s_->result;
  }
  // As join, but gives nothing when `limit` passes first.
  std::optional<Result<T>> join_for(Millis limit) {
    std::unique_lock lock(s_->m);
    if (!s_->cv.wait_for(lock, limit, [&] { return s_->result.has_value(); })) return std::nullopt;
    return *s_->result;
  }
  // Runs `cb` with the result: at once when finished, else on the task's
  // thread when it ends.
  void on_done(std::function<void(const Result<T>&)> cb) {
    std::unique_lock lock(s_->m);
    if (!s_->result) {
      s_->on_done.push_back(std::move(cb));
      return;
    }
    lock.unlock();
    cb(*s_->result);
  }

 private:
  std::shared_ptr<detail::JoinState<T>> s_;
};

class Runtime {
 public:
  virtual ~Runtime() = default;

  using Job = std::move_only_function<void()>;

  // Queue a guarded job on the task pool / on the blocking side.
  virtual void post(std::string name, Job job) = 0;
  virtual void post_blocking(std::string name, Job job) = 0;
  // Runs `fn` once after `delay` / every `period` (first run after one
  // period), guarded, on a pool thread. Keep timer callbacks short.
  virtual TimerHandle after(Millis delay, Job fn) = 0;
  virtual TimerHandle every(Millis period, Job fn) = 0;

  // Runs `fn` as a task; the handle gives its value.
  template <class F>
  auto spawn(std::string name, F fn) -> JoinHandle<std::invoke_result_t<F&>> {
    return start<F>(std::move(name), std::move(fn), false);
  }
  // As spawn, for work that blocks (HTTP, child processes, joins).
  template <class F>
  auto spawn_blocking(std::string name, F fn) -> JoinHandle<std::invoke_result_t<F&>> {
    return start<F>(std::move(name), std::move(fn), true);
  }

 private:
  template <class F>
  auto start(std::string name, F fn, bool blocking) -> JoinHandle<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    auto state = std::make_shared<detail::JoinState<T>>();
    auto job = [state, name, fn = std::move(fn)]() mutable {
      std::optional<Result<T>> value;
      bool ok = run_guarded(name, [&] {
        if constexpr (std::is_void_v<T>) {
          fn();
          value.emplace();
        } else {
          value.emplace(fn());
        }
      });
      state->finish(ok ? std::move(*value) : Result<T>(fail(kTaskDiedText)));
    };
    if (blocking)
      post_blocking(std::move(name), std::move(job));
    else
      post(std::move(name), std::move(job));
    return JoinHandle<T>(state);
  }
};

// The process-wide runtime (threads start on first use; never destroyed).
Runtime& runtime();

// One-permit wake-up: `notify` wakes one waiter, or, when nobody waits,
// keeps one permit so the next wait returns at once. Several notifies
// without a waiter keep a single permit.
class Notifier {
 public:
  void notify();
  // Takes the permit if there is one, without waiting.
  bool try_take();
  void wait();
  // True when woken (or a permit was kept), false when `limit` passed.
  bool wait_for(Millis limit);
  // Waits without blocking a thread: `then(true)` on a notify, `then(false)`
  // when `limit` passes first on `rt`'s timers (a ManualRuntime's fake
  // time in tests). `then` runs as a task of `rt`. The Notifier must
  // outlive its waits.
  void wait_async(Runtime& rt, std::optional<Millis> limit, std::function<void(bool notified)> then);

 private:
  struct Waiter;
  bool wake_first_locked();
  std::mutex m_;
  std::condition_variable cv_;
  bool permit_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

class FakeClock;

// Where a ManualRuntime runs blocking work: queued with the tasks, so the
// test runs it in order with `run_pending`; or at once on guarded threads of
// its own, as the process runtime does, for a test whose blocking work waits
// on something outside (a browser, a slow server) while tasks and timers go on.
enum class BlockingWork { queued, own_threads };

// A runtime for tests: jobs wait in a queue until the test runs them, and
// timers follow the fake clock's uptime. Thread-safe, but driven from one
// thread.
class ManualRuntime final : public Runtime {
 public:
  explicit ManualRuntime(FakeClock& clock, BlockingWork blocking = BlockingWork::queued);
  ~ManualRuntime() override;

  void post(std::string name, Job job) override;
  void post_blocking(std::string name, Job job) override;
  TimerHandle after(Millis delay, Job fn) override;
  TimerHandle every(Millis period, Job fn) override;

  // Runs queued jobs, and the jobs they queue, until none is left; returns
  // how many ran.
  std::size_t run_pending();
  // Moves the fake clock forward by `ms`; each due timer runs at its own
  // time (in time order, queued jobs run after each), then the clock
  // stands at the end.
  void advance(Millis ms);
  std::size_t pending_jobs() const;
  // Timers not yet cancelled or done.
  std::size_t active_timers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plappino
