#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace plappino::platform::detail {

// One thread that runs listener calls and delayed changes in posting order
// (by due time): the sound systems' notification thread.
class EventThread {
 public:
  void post(std::chrono::steady_clock::time_point due, std::function<void()> task);
  bool on_this_thread() const { return std::this_thread::get_id() == id_; }

 private:
  void run();
  std::mutex m_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
  std::thread::id id_;
  bool started_ = false;
};

}  // namespace plappino::platform::detail
