#define ASIO_STANDALONE
#define ASIO_NO_DEPRECATED
#include "base/runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <thread>

namespace plappino {

namespace {

// Tasks and timers on a fixed pool of guarded threads running one asio
// context; blocking work on threads of its own, so a join or a slow
// request never holds up a timer.
class AsioRuntime final : public Runtime {
 public:
  AsioRuntime() {
    unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i)
      spawn_thread("runtime-" + std::to_string(i), [this] { pool_.run(); }).detach();
  }

  void post(std::string name, Job job) override {
    asio::post(pool_, [name = std::move(name), job = std::move(job)]() mutable { run_guarded(name, [&] { job(); }); });
  }

  void post_blocking(std::string name, Job job) override {
    spawn_thread(std::move(name), std::move(job)).detach();
  }

  TimerHandle after(Millis delay, Job fn) override {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto timer = std::make_shared<asio::steady_timer>(pool_, delay);
    timer->async_wait([timer, cancelled, fn = std::move(fn)](const std::error_code& ec) mutable {
      if (ec || cancelled->load()) return;
      run_guarded("timer", [&] { fn(); });
    });
    return TimerHandle(cancelled);
  }

  TimerHandle every(Millis period, Job fn) override {
    period = std::max(period, Millis(1));
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto tick = std::make_shared<Tick>(pool_, period, cancelled, std::move(fn));
    tick->schedule(std::chrono::steady_clock::now() + period);
    return TimerHandle(cancelled);
  }

 private:
  // One repeating timer: each run schedules the next at a fixed rate; after
  // a delay longer than a period the missed runs are dropped, not caught up.
  struct Tick : std::enable_shared_from_this<Tick> {
    Tick(asio::io_context& pool, Millis period, std::shared_ptr<std::atomic<bool>> cancelled,
         Job fn)
        : timer(pool), period(period), cancelled(std::move(cancelled)), fn(std::move(fn)) {}

    void schedule(std::chrono::steady_clock::time_point at) {
      timer.expires_at(at);
      timer.async_wait([self = shared_from_this()](const std::error_code& ec) {
        if (ec || self->cancelled->load()) return;
        run_guarded("timer", [&] { self->fn(); });
        auto next = self->timer.expiry() + self->period;
        auto now = std::chrono::steady_clock::now();
        if (next < now) next = now + self->period;
        self->schedule(next);
      });
    }

    asio::steady_timer timer;
    Millis period;
    std::shared_ptr<std::atomic<bool>> cancelled;
    Job fn;
  };

  asio::io_context pool_;
  // Keeps the pool threads running while no work is queued.
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_ = asio::make_work_guard(pool_);
};

}  // namespace

Runtime& runtime() {
  static Runtime& instance = *new AsioRuntime;
  return instance;
}

}  // namespace plappino
