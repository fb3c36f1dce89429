#pragma once
// A value the program sets once at start-up (an address, a list of hosts)
// and tests may replace, read by any thread.
#include <mutex>
#include <utility>

namespace plappino {

template <class T>
class Setting {
 public:
  explicit Setting(T initial) : value_(std::move(initial)) {}

  T get() const {
    std::scoped_lock lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::scoped_lock lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace plappino
