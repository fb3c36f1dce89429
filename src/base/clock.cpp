/*
 * Routes the time helpers through one atomic pointer, so installing another clock changes what all
 * of them return. Null means the system clock, which reads the kernel clocks in nanoseconds; the
 * helpers only convert units.
 */
#include "base/clock.h"

#include <time.h>

namespace plappino {
namespace {

std::uint64_t read_ns(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

class SystemClock final : public Clock {
 public:
  std::int64_t wall_ms() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }
  std::uint64_t uptime_ns() const override { return read_ns(CLOCK_MONOTONIC); }
  std::uint64_t boottime_ns() const override { return read_ns(CLOCK_BOOTTIME); }
};

std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& system_clock() {
  // Allocated once and not deleted, so code running during static destruction still finds a live
  // clock.
  static SystemClock& c = *new SystemClock;
  return c;
}

Clock& clock() {
  // The acquire load pairs with the release store in set_clock, so a reader sees a fully built
  // clock.
  Clock* c = installed.load(std::memory_order_acquire);
  return c ? *c : system_clock();
}

void set_clock(Clock* c) { installed.store(c, std::memory_order_release); }

std::uint64_t now_ms() {
  std::int64_t ms = clock().wall_ms();
  // Clamped because -1 cast to unsigned would become a huge time.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t now_secs() { return now_ms() / 1000; }
std::uint64_t uptime_ms() { return clock().uptime_ns() / 1'000'000; }
std::uint64_t boottime_ms() { return clock().boottime_ns() / 1'000'000; }

void FakeClock::advance_ms(std::uint64_t ms) {
  wall_ms_ += static_cast<std::int64_t>(ms);
  uptime_ns_ += ms * 1'000'000;
  boottime_ns_ += ms * 1'000'000;
}

void FakeClock::sleep_machine_ms(std::uint64_t ms) {
  wall_ms_ += static_cast<std::int64_t>(ms);
  boottime_ns_ += ms * 1'000'000;
}

}  // namespace plappino
