#pragma once
// GTK may only be touched on the main thread. Every shell operation may be
// called from any thread, so each one runs its GTK work through this.
#include <chrono>
#include <functional>
#include <optional>

#include "base/result.h"

namespace plappino::desktop {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs `task` on the main thread and waits for it at most `limit`; at
  // once when called there. False when it did not start in time: it then
  // never runs, so it may capture the caller's locals by reference.
  virtual bool run_wait(std::function<void()> task, std::chrono::milliseconds limit) = 0;
  // As run_wait, but a task that did not start in time is not dropped: it
  // runs late, in order with the others, so it must own what it uses.
  virtual bool run_wait_or_late(std::function<void()> task, std::chrono::milliseconds limit) = 0;

  // `work`'s result, computed on the main thread.
  template <typename T>
  Result<T> compute(std::function<Result<T>()> work) {
    std::optional<Result<T>> out;
    if (!run_wait([&] { out = work(); }, kLimit) || !out) return fail("Das Fenster antwortet nicht.");
    return std::move(*out);
  }

  static constexpr std::chrono::milliseconds kLimit{2000};
};

// What becomes of a task the main thread did not start in time.
enum class WhenLate { dropped, runs };

// `MainThread::run_wait` (or `run_wait_or_late`) for a caller off the main
// thread, over `post`, which hands a task to the main thread's loop (false
// when it cannot).
bool post_and_wait(const std::function<bool(std::function<void()>)>& post, std::function<void()> task,
                   std::chrono::milliseconds limit, WhenLate when_late = WhenLate::dropped);

}  // namespace plappino::desktop
