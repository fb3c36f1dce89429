#pragma once
// The process clocks behind one injectable interface, so timed rules are
// tested with a fake clock instead of sleeping.
#include <atomic>
#include <cstdint>

namespace plappino {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall clock, milliseconds since 1970 (negative before 1970).
  virtual std::int64_t wall_ms() const = 0;
  // Time since boot that does not count sleep (CLOCK_MONOTONIC).
  virtual std::uint64_t uptime_ns() const = 0;
  // Time since boot that counts sleep (CLOCK_BOOTTIME).
  virtual std::uint64_t boottime_ns() const = 0;
};

// The real clocks of this machine.
Clock& system_clock();

// The clock the program reads: the system clock unless a test installed another.
Clock& clock();
// Installs `c` as the process clock (nullptr restores the system clock).
void set_clock(Clock* c);

// Wall-clock time in ms since 1970, the unit of every stored time; 0 before 1970.
std::uint64_t now_ms();
// Wall-clock time in whole seconds since 1970; 0 before 1970.
std::uint64_t now_secs();
std::uint64_t uptime_ms();
std::uint64_t boottime_ms();

// A clock the test moves by hand. `advance` moves all three clocks;
// `sleep_machine` moves only the wall and sleep-counting clocks, as a
// computer that slept does.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t wall_ms = 1'700'000'000'000) : wall_ms_(wall_ms) {}
  std::int64_t wall_ms() const override { return wall_ms_.load(); }
  std::uint64_t uptime_ns() const override { return uptime_ns_.load(); }
  std::uint64_t boottime_ns() const override { return boottime_ns_.load(); }

  void advance_ms(std::uint64_t ms);
  void sleep_machine_ms(std::uint64_t ms);
  void set_wall_ms(std::int64_t ms) { wall_ms_ = ms; }

 private:
  std::atomic<std::int64_t> wall_ms_;
  std::atomic<std::uint64_t> uptime_ns_{1'000'000'000};
  std::atomic<std::uint64_t> boottime_ns_{1'000'000'000};
};

// Installs a FakeClock for the lifetime of the guard.
class ScopedFakeClock {
 public:
  explicit ScopedFakeClock(std::int64_t wall_ms = 1'700'000'000'000) : fake_(wall_ms) { set_clock(&fake_); }
  ~ScopedFakeClock() { set_clock(nullptr); }
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
  FakeClock& operator*() { return fake_; }
  FakeClock* operator->() { return &fake_; }

 private:
  FakeClock fake_;
};

}  // namespace plappino
