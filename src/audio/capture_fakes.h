#pragma once
// Test doubles of a capture: inputs whose samples the test pushes, a sleeper
// that lets the recording thread run one cycle per step on a fake clock, and
// a keep-awake starter that counts its children.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture.h"
#include "base/clock.h"
#include "platform/keep_awake.h"

namespace plappino::audio::fakes {

// One started input as the test sees it.
struct PushedInput {
  std::shared_ptr<CaptureBuffer> buffer;
  std::shared_ptr<std::atomic<bool>> error;
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);

  void push(const std::vector<float>& samples) const {
    std::lock_guard lock(buffer->m);
    buffer->samples.insert(buffer->samples.end(), samples.begin(), samples.end());
  }
  bool is_stopped() const { return stopped->load(); }
};

// A starter of inputs at `rate` whose samples the test pushes.
class PushedInputs {
 public:
  explicit PushedInputs(std::uint32_t rate = 16000, std::optional<std::string> name = "Testmikrofon")
      : rate_(rate), name_(std::move(name)) {}

  StreamStarter starter() {
    return [this](std::shared_ptr<CaptureBuffer> buffer, std::shared_ptr<std::atomic<std::uint32_t>> rate,
                  std::shared_ptr<std::atomic<bool>> error) -> Result<StartedInput> {
      std::lock_guard lock(m_);
      ++attempts_;
      if (failing_) return fail(failure_);
      rate->store(rate_);
      PushedInput input{std::move(buffer), std::move(error)};
      auto [stop, stopped] = make_stop_channel();
      std::thread([stopped = std::move(stopped), flag = input.stopped]() mutable {
        stopped.wait();
        flag->store(true);
      }).detach();
      started_.push_back(input);
      return StartedInput{std::move(stop), name_};
    };
  }

  void set_failing(bool failing, std::string text = "Kein Mikrofon gefunden.") {
    std::lock_guard lock(m_);
    failing_ = failing;
    failure_ = std::move(text);
  }
  void set_name(std::optional<std::string> name) {
    std::lock_guard lock(m_);
    name_ = std::move(name);
  }
  int attempts() const {
    std::lock_guard lock(m_);
    return attempts_;
  }
  int started() const {
    std::lock_guard lock(m_);
    return int(started_.size());
  }
  PushedInput latest() const {
    std::lock_guard lock(m_);
    return started_.back();
  }
  // Inputs whose stop channel has not closed yet (closing is seen shortly after).
  int running() const {
    std::lock_guard lock(m_);
    int n = 0;
    for (const auto& s : started_) n += s.is_stopped() ? 0 : 1;
    return n;
  }

 private:
  mutable std::mutex m_;
  std::uint32_t rate_;
  std::optional<std::string> name_;
  bool failing_ = false;
  std::string failure_;
  int attempts_ = 0;
  std::vector<PushedInput> started_;
};

// The recording thread's sleeper: each sleep parks the thread until the test
// grants it, then moves the fake clock by the slept time. After run_free the
// thread sleeps for real and the fake clock stays.
class SteppedSleeper {
 public:
  explicit SteppedSleeper(FakeClock& clock) : clock_(clock) {}

  std::function<void(std::chrono::milliseconds)> sleeper() {
    return [this](std::chrono::milliseconds d) {
      std::unique_lock lock(m_);
      ++parked_;
      last_sleep_ = d;
      cv_.notify_all();
      cv_.wait(lock, [&] { return grants_ > 0 || free_; });
      if (grants_ == 0) {
        lock.unlock();
        std::this_thread::sleep_for(d);
        return;
      }
      --grants_;
      clock_.advance_ms(std::uint64_t(d.count()));
    };
  }

  // Waits until the thread parked `count` times in all.
  bool wait_parked(int count = 1) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return parked_ >= count; });
  }
  // Lets the thread finish its sleep and run one more cycle up to its next sleep.
  bool step(int cycles = 1) {
    for (int i = 0; i < cycles; ++i) {
      int target;
      {
        std::lock_guard lock(m_);
        target = parked_ + 1;
        ++grants_;
        cv_.notify_all();
      }
      if (!wait_parked(target)) return false;
    }
    return true;
  }
  // Lets the thread go on without waiting for it (for a cycle that ends the thread).
  void grant() {
    std::lock_guard lock(m_);
    ++grants_;
    cv_.notify_all();
  }
  void run_free() {
    std::lock_guard lock(m_);
    free_ = true;
    cv_.notify_all();
  }
  std::chrono::milliseconds last_sleep() const {
    std::lock_guard lock(m_);
    return last_sleep_;
  }

 private:
  FakeClock& clock_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  int parked_ = 0;
  int grants_ = 0;
  bool free_ = false;
  std::chrono::milliseconds last_sleep_{0};
};

// Keep-awake children that are plain sleeping processes, counted.
class CountedKeepAwake {
 public:
  std::function<platform::KeepAwake()> starter() {
    return [this] {
      auto keep = platform::start_keep_awake({"sleep", "600"});
      std::lock_guard lock(m_);
      if (keep.child) pids_.push_back(keep.child->pid());
      return keep;
    };
  }
  int started() const {
    std::lock_guard lock(m_);
    return int(pids_.size());
  }
  // Children not yet killed and reaped.
  int running() const {
    std::lock_guard lock(m_);
    int n = 0;
    for (int pid : pids_) n += std::filesystem::exists("/proc/" + std::to_string(pid)) ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex m_;
  std::vector<int> pids_;
};

}  // namespace plappino::audio::fakes
