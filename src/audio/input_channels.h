#pragma once
// The two signals between a recording and one of its input threads: the
// input's single ready message, and the stop signal that is sent or closed.
// Each reports when its sending side is gone without a message.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"

namespace plappino::audio {

// Ok with the opened device's name (none when it has no readable name), or
// the German sentence why the input did not start.
using ReadyMessage = Result<std::optional<std::string>>;

namespace detail {
template <class T>
struct OneShot {
  std::mutex m;
  std::condition_variable cv;
  std::optional<T> message;
  bool closed = false;
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShot<T>> s) : s_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    close();
    s_ = std::move(other.s_);
    return *this;
  }
  ~OneShotSender() { close(); }
  // Only the first message counts.
  void send(T message) {
    if (!s_) return;
    std::lock_guard lock(s_->m);
    if (!s_->message && !s_->closed) s_->message = std::move(message);
    s_->cv.notify_all();
  }
  // Closes the channel; a receiver still gets a message sent before.
  void close() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->m);
      s_->closed = true;
      s_->cv.notify_all();
    }
    s_.reset();
  }

 private:
  std::shared_ptr<detail::OneShot<T>> s_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShot<T>> s) : s_(std::move(s)) {}
  // Blocks until the message, or none once the sender is gone without one.
  std::optional<T> wait() {
    std::unique_lock lock(s_->m);
    s_->cv.wait(lock, [&] { return s_->message || s_->closed; });
    return std::move(s_->message);
  }

 private:
  std::shared_ptr<detail::OneShot<T>> s_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto s = std::make_shared<detail::OneShot<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

using ReadySender = OneShotSender<ReadyMessage>;
using ReadyReceiver = OneShotReceiver<ReadyMessage>;
inline std::pair<ReadySender, ReadyReceiver> make_ready_channel() { return make_one_shot<ReadyMessage>(); }

// Stopping is sending or dropping the sender; the input thread waits on the receiver.
struct StopSignal {};
using StopSender = OneShotSender<StopSignal>;
using StopReceiver = OneShotReceiver<StopSignal>;
inline std::pair<StopSender, StopReceiver> make_stop_channel() { return make_one_shot<StopSignal>(); }

}  // namespace plappino::audio
