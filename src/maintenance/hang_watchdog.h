#pragma once
// The hang watchdog: a plain thread pings the main thread's event loop
// every second; a ping left unanswered for 8 seconds means a hang, and the
// main thread's stack is sampled, resolved and stored as hang.json. At most
// one hang is reported per run.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "base/guarded.h"
#include "maintenance/crash_report.h"
#include "platform/thread_sampler.h"

namespace plappino::maintenance {

inline constexpr std::uint64_t kHangAfterNs = 8'000'000'000;
// A tick later than this after the one before (the process was stopped)
// starts the count anew.
inline constexpr std::uint64_t kStalledTickNs = 5'000'000'000;
inline constexpr std::size_t kCaptureSlots = 52;

// The watchdog's reckoning on the uptime clock, apart from the thread.
class HangCount {
 public:
  enum class Step { post_ping, wait, report };
  explicit HangCount(std::uint64_t now_ns) : last_ok_(now_ns), prev_(now_ns) {}
  // One tick: `answered` is the ping flag taken (and cleared) at this tick.
  Step tick(std::uint64_t now_ns, bool answered);

 private:
  std::uint64_t last_ok_;
  std::uint64_t prev_;
};

// Posts a job to the main thread's event loop; false once the loop has ended.
using PostToMain = std::function<bool(std::function<void()>)>;

struct WatchdogSetup {
  PostToMain post;
  std::filesystem::path data_dir;
  platform::SamplingTarget main_thread;
};

// The captured addresses without zeros and without repeats of the one
// before, at most 50.
std::vector<std::uint64_t> distinct_addresses(std::span<const std::uint64_t> slots);

// One frame per address: the image's base name as module; the symbol as
// function, or "0x" and the offset in the image (the address when there is
// no image). The program's own executable is always given as an offset.
Frame resolve_hang_frame(std::uint64_t address);

// The hang report of the resolved frames, empty ones left out.
Report hang_report(std::span<const Frame> frames);

// The thread body; returns after a reported hang or when posting fails.
void hang_watchdog(WatchdogSetup setup);

// Gathers the main thread's stack on the calling thread, which must be
// the main thread, and starts the watchdog thread "watchdog"; nothing where
// the main thread cannot be sampled.
void start_hang_watchdog(PostToMain post, std::filesystem::path data_dir);

}  // namespace plappino::maintenance
