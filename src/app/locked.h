#pragma once
// A value that is only reachable while its mutex is held:
//   auto state = core.state.lock();
//   state->phase = DictationPhase::recording;
// The guard releases the mutex when it goes out of scope.
#include <mutex>
#include <utility>

namespace plappino::app {

template <class T>
class Locked {
 public:
  class Guard {
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    friend class Locked;
    Guard(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  Guard lock() { return Guard(mutex_, value_); }

  // A copy taken under the lock.
  T copy() {
    std::scoped_lock lock(mutex_);
    return value_;
  }
  // Replaces the value under the lock.
  void set(T value) {
    std::scoped_lock lock(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace plappino::app
