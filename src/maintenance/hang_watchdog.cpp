/*
 * Watches the main thread from a second thread and stores a report of the first hang it finds.
 * start_hang_watchdog takes the sampling target on the calling thread and hands it to a detached
 * thread, whose loop sleeps, takes the answered flag and lets HangCount choose between pinging,
 * waiting and reporting. For a report the sampled addresses pass through distinct_addresses,
 * resolve_hang_frame and hang_report, and then the loop ends. The flag is shared with the posted
 * pings; the count belongs to the watchdog thread alone.
 */
#include "maintenance/hang_watchdog.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <charconv>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "base/unicode.h"
#include "store/hang_frames.h"

namespace plappino::maintenance {
namespace {

// Wakes at rest too: a hang shows only as a ping the main thread leaves
// unanswered, and its stack must be read while it lasts, so no event can
// stand in for the tick. A wake costs a clock read and a posted no-op.
constexpr auto kTick = std::chrono::seconds(1);

std::string hex_text(std::uint64_t n) {
  // A 64-bit value needs at most 16 hex digits, so the conversion cannot run out of room. It
  // writes no terminator, hence the end taken from r.ptr.
  char digits[17];
  auto r = std::to_chars(digits, digits + sizeof digits, n, 16);
  return "0x" + std::string(digits, r.ptr);
}

bool is_own_executable(std::string_view image_name) {
  return image_name.starts_with("voxhafen-desktop") || image_name == "Plappino";
}

// Invalid UTF-8 sequences become U+FFFD.
std::string as_utf8(std::string_view bytes) { return to_utf8(to_u32(bytes)); }

}  // namespace

HangCount::Step HangCount::tick(std::uint64_t now_ns, bool answered) {
  // After such a gap the silence says nothing about the main thread, so the eight seconds start
  // again at this tick.
  if (now_ns - prev_ > kStalledTickNs) last_ok_ = now_ns;
  prev_ = now_ns;
  if (answered) {
    last_ok_ = now_ns;
    return Step::post_ping;
  }
  // While a ping is unanswered no second one is posted, so pings do not pile up in a blocked loop.
  // last_ok_ is then normally the tick that posted the ping.
  return now_ns - last_ok_ >= kHangAfterNs ? Step::report : Step::wait;
}

std::vector<std::uint64_t> distinct_addresses(std::span<const std::uint64_t> slots) {
  std::vector<std::uint64_t> out;
  std::uint64_t previous = 0;
  bool first = true;
  for (std::uint64_t a : slots) {
    if (a == 0) continue;
    // Only the neighbour kept last is compared, so alternating addresses such as 5, 6, 5 all stay.
    if (!first && a == previous) continue;
    first = false;
    previous = a;
    out.push_back(a);
    if (out.size() == kMaxFrames) break;
  }
  return out;
}

Frame resolve_hang_frame(std::uint64_t address) {
  auto location = platform::locate_code(static_cast<std::uintptr_t>(address));
  if (!location) return Frame{.function = sanitize_symbol(hex_text(address))};
  const std::string& path = location->image_path;
  const std::string image = as_utf8(std::string_view(path).substr(path.rfind('/') + 1));
  // An address below the image base gives offset 0 instead of wrapping around to a huge number.
  const std::uint64_t offset = address >= location->image_base ? address - location->image_base : 0;
  Frame frame{.module = sanitize_symbol(image)};
  if (!is_own_executable(image) && location->symbol)
    frame.function = sanitize_symbol(as_utf8(*location->symbol));
  else
    frame.function = sanitize_symbol(hex_text(offset));
  return frame;
}

Report hang_report(std::span<const Frame> frames) {
  Report report;
  report.os_version = os_version();
  report.type = "AppHang";
  report.kind = "hang";
  std::vector<store::HangFrame> listed;
  for (const Frame& f : frames) listed.push_back({f.function, f.file, f.module, f.line});
  store::HangFrameCursor cursor(listed);
  while (auto f = store::next_hang_frame(cursor))
    report.frames.push_back(Frame{f->module, f->function, f->file, f->line});
  report.time = now_secs();
  return report;
}

void hang_watchdog(WatchdogSetup setup) {
  // Lives as long as the watchdog or the last ping that holds it.
  auto answered = std::make_shared<std::atomic<bool>>(true);
  HangCount count(clock().uptime_ns());
  for (;;) {
    std::this_thread::sleep_for(kTick);
    // Reading and clearing in one step keeps an answer that arrives just afterwards for the next
    // tick. The flag starts out true, so the first tick posts a ping.
    switch (count.tick(clock().uptime_ns(), answered->exchange(false))) {
      case HangCount::Step::post_ping:
        if (!setup.post([answered] { answered->store(true); })) return;
        break;
      case HangCount::Step::wait:
        break;
      case HangCount::Step::report: {
        std::array<std::uint64_t, kCaptureSlots> slots{};
        const std::size_t n = platform::sample_thread_stack(setup.main_thread, slots);
        std::vector<Frame> frames;
        // Only the first n slots were filled by the sampler.
        for (std::uint64_t a : distinct_addresses(std::span(slots).first(n))) frames.push_back(resolve_hang_frame(a));
        (void)write_hang_file(setup.data_dir, hang_report(frames));
        return;
      }
    }
  }
}

void start_hang_watchdog(PostToMain post, std::filesystem::path data_dir) {
  auto target = platform::current_thread_sampling_target();
  if (!target) return;
  spawn_thread("watchdog", [setup = WatchdogSetup{std::move(post), std::move(data_dir), *target}]() mutable {
    hang_watchdog(std::move(setup));
  }).detach();
}

}  // namespace plappino::maintenance
