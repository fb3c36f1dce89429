/*
 * Hands a notification to one waiter: notify wakes the oldest in the queue or, with nobody
 * waiting, leaves a permit that the next wait or try_take uses up. Several notifications without a
 * waiter leave just one permit. Threads block on a condition variable, asynchronous waiters get
 * their `then` posted to a runtime, and m_ guards the queue and the permit.
 */
#include <algorithm>

#include "base/runtime.h"

namespace plappino {

// A blocked thread (no `then`) or an asynchronous wait (with `then`).
struct Notifier::Waiter {
  bool woken = false;
  Runtime* rt = nullptr;
  std::function<void(bool)> then;
  TimerHandle limit;
};

bool Notifier::wake_first_locked() {
  if (waiters_.empty()) return false;
  auto w = std::move(waiters_.front());
  waiters_.pop_front();
  w->woken = true;
  if (w->then) {
    w->limit.cancel();
    // Posted, not called, since m_ is held here and `then` may use the notifier again.
    w->rt->post("notifier", [then = std::move(w->then)] { then(true); });
  }
  return true;
}

void Notifier::notify() {
  std::lock_guard lock(m_);
  if (!wake_first_locked()) permit_ = true;
  // Blocked threads share the condition variable, so waking just one could hit a thread whose
  // waiter is not the one marked.
  cv_.notify_all();
}

bool Notifier::try_take() {
  std::lock_guard lock(m_);
  return std::exchange(permit_, false);
}

void Notifier::wait() {
  std::unique_lock lock(m_);
  if (std::exchange(permit_, false)) return;
  auto me = std::make_shared<Waiter>();
  waiters_.push_back(me);
  cv_.wait(lock, [&] { return me->woken; });
}

bool Notifier::wait_for(Millis limit) {
  std::unique_lock lock(m_);
  if (std::exchange(permit_, false)) return true;
  auto me = std::make_shared<Waiter>();
  waiters_.push_back(me);
  if (cv_.wait_for(lock, limit, [&] { return me->woken; })) return true;
  // Left in the queue, the expired waiter would swallow a later notification.
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), me));
  return false;
}

void Notifier::wait_async(Runtime& rt, std::optional<Millis> limit, std::function<void(bool)> then) {
  std::unique_lock lock(m_);
  if (std::exchange(permit_, false)) {
    lock.unlock();
    rt.post("notifier", [then = std::move(then)] { then(true); });
    return;
  }
  auto me = std::make_shared<Waiter>();
  me->rt = &rt;
  me->then = std::move(then);
  waiters_.push_back(me);
  if (!limit) return;
  // The timer keeps the waiter only weakly: a woken waiter is gone.
  std::weak_ptr<Waiter> weak = me;
  // m_ stays locked until the limit is stored, so notify cannot find this waiter without its timer
  // to cancel.
  me->limit = rt.after(*limit, [this, weak, &rt] {
    std::function<void(bool)> then;
    {
      std::lock_guard lock(m_);
      auto w = weak.lock();
      if (!w || w->woken) return;
      waiters_.erase(std::find(waiters_.begin(), waiters_.end(), w));
      w->woken = true;
      then = std::move(w->then);
    }
    rt.post("notifier", [then = std::move(then)] { then(false); });
  });
}

}  // namespace plappino
