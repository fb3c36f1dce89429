/*
 * Checks the watchdog's parts without starting its thread. HangCount is driven with made-up clock
 * values, the address filter and the frame walk with hand-built arrays, and resolving with a real
 * function of the test program. The report test passes through the same frame filter as a real
 * hang.
 */
#include "maintenance/hang_watchdog.h"

#include <gtest/gtest.h>

#include <array>

#include "maintenance/test_failure.h"

namespace plappino::maintenance {
namespace {

constexpr std::uint64_t kS = 1'000'000'000;
using Step = HangCount::Step;

TEST(HangCount, ReportsAPingUnansweredForEightSeconds) {
  struct Tick {
    std::uint64_t at_ns;
    bool answered;
    Step want;
  };
  // One tick a second from `from` to `to` seconds, all unanswered and waiting.
  auto waiting = [](std::uint64_t from, std::uint64_t to, std::uint64_t offset_ns = 0) {
    // The offset shifts each tick by nanoseconds, which lets a case step just past the stall
    // limit.
    std::vector<Tick> ticks;
    for (std::uint64_t s = from; s <= to; ++s) ticks.push_back({s * kS + offset_ns, false, Step::wait});
    return ticks;
  };
  auto join = [](std::initializer_list<std::vector<Tick>> parts) {
    std::vector<Tick> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  std::vector<Tick> answered_always;
  for (std::uint64_t s = 1; s <= 30; ++s) answered_always.push_back({s * kS, true, Step::post_ping});
  struct Case {
    std::string label;
    std::vector<Tick> ticks;
  };
  // A ping posted at 1 s is reported at 9 s, since 9 - 1 reaches the limit of 8. Ticks at 3 s and
  // at 8 s plus 1 ns lie more than 5 s apart, so counting restarts and the report comes at 16 s
  // plus 1 ns. The gap from 2 s to 7 s is exactly 5 s and changes nothing.
  const Case cases[] = {
      {"answered every second", answered_always},
      {"ping posted at 1 s is reported at 9 s",
       join({{{1 * kS, true, Step::post_ping}}, waiting(2, 8), {{9 * kS, false, Step::report}}})},
      {"a stalled process restarts the count",
       join({{{1 * kS, true, Step::post_ping}}, waiting(2, 3), waiting(8, 15, 1), {{16 * kS + 1, false, Step::report}}})},
      {"exactly five seconds is no stall",
       join({{{1 * kS, true, Step::post_ping}}, waiting(2, 2), waiting(7, 8), {{9 * kS, false, Step::report}}})},
      {"an answer at the last moment",
       join({{{1 * kS, true, Step::post_ping}}, waiting(2, 7), {{8 * kS, true, Step::post_ping}}, waiting(9, 15),
             {{16 * kS, false, Step::report}}})},
  };
  for (const auto& c : cases) {
    // Each case needs its own count, as the ticks build on the state left by those before.
    HangCount count(0);
    for (const auto& t : c.ticks) EXPECT_EQ(count.tick(t.at_ns, t.answered), t.want) << c.label << " at " << t.at_ns;
  }
}

TEST(HangCapture, DistinctAddresses) {
  std::array<std::uint64_t, kCaptureSlots> slots{};
  // All 52 slots differ, so only the cap of 50 shortens the result.
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = 100 + i;
  EXPECT_EQ(distinct_addresses(slots).size(), 50u);
  const std::uint64_t mixed[] = {0, 5, 5, 5, 6, 0, 6, 5};
  // Zeros are dropped before neighbours are compared, so 6, 0, 6 leaves a single 6; the last 5
  // stays because it follows a 6.
  EXPECT_EQ(distinct_addresses(mixed), (std::vector<std::uint64_t>{5, 6, 5}));
}

TEST(HangCapture, FrameChainWalk) {
  // A fake stack: word pairs (next frame pointer, return address).
  alignas(8) std::array<std::uint64_t, 16> stack{};
  const auto base = reinterpret_cast<std::uint64_t>(stack.data());
  const auto at = [&](std::size_t word) { return base + 8 * word; };
  // The upper bound is one past the last word, 128 bytes above the base.
  const std::uintptr_t low = base, high = base + sizeof stack;
  std::array<std::uint64_t, 8> slots{};

  // The walk goes from word 0 to 4 to 8. Together with the program counter, the three return
  // addresses fill four slots.
  stack[0] = at(4), stack[1] = 0x1111;
  stack[4] = at(8), stack[5] = 0x2222;
  stack[8] = at(2), stack[9] = 0x3333;  // loops back down: the walk ends here
  EXPECT_EQ(platform::walk_frame_chain(0xFFFF'0000'0000'0042, at(0), low, high, slots), 4u);
  EXPECT_EQ(slots[0], 0x0000'0000'0042u);  // masked to 47 bits
  EXPECT_EQ(slots[3], 0x3333u);

  stack[8] = at(14), stack[9] = 0x3333;
  stack[14] = at(20), stack[15] = 0x4444;  // the frame fits, its successor lies above the top
  // The program counter of 0 takes no slot here, so the four return addresses fill slots 0 to 3.
  EXPECT_EQ(platform::walk_frame_chain(0, at(0), low, high, slots), 4u);
  EXPECT_EQ(slots[3], 0x4444u);
  EXPECT_EQ(platform::walk_frame_chain(0, at(0) + 4, low, high, slots), 0u);  // unaligned
  EXPECT_EQ(platform::walk_frame_chain(0, at(0), at(1), high, slots), 0u);     // below the low bound
  stack[5] = 0;
  EXPECT_EQ(platform::walk_frame_chain(7, at(0), low, high, slots), 2u);  // a zero return address ends it
  stack[5] = 0x2222;
  // With room for three, the walk stops after 7, 0x1111 and 0x2222.
  EXPECT_EQ(platform::walk_frame_chain(7, at(0), low, high, std::span(slots).first(3)), 3u);
}

TEST(HangCapture, ResolvingAddresses) {
  // One byte past the start is still inside the function, as a return address would be.
  const auto inside = reinterpret_cast<std::uint64_t>(&hang_main_thread_for_test) + 1;
  Frame named = resolve_hang_frame(inside);
  ASSERT_TRUE(named.function);
  EXPECT_NE(named.function->find("hang_main_thread_for_test"), std::string::npos) << *named.function;
  EXPECT_EQ(named.module, "maintenance_test");
  // No image holds this address, so the address itself becomes the function text and the module
  // stays unset.
  EXPECT_EQ(resolve_hang_frame(0x10), (Frame{.function = "0x10"}));
}

TEST(HangCapture, ReportLeavesEmptyFramesOutAndKeepsFifty) {
  std::vector<Frame> frames = {{}, {.function = "f"}, {}};
  // With "f" this makes 61 frames that are not empty, of which the first 50 are kept.
  for (int i = 0; i < 60; ++i) frames.push_back({.module = "m"});
  Report report = hang_report(frames);
  EXPECT_EQ(report.type, "AppHang");
  EXPECT_EQ(report.kind, "hang");
  ASSERT_EQ(report.frames.size(), 50u);
  EXPECT_EQ(report.frames[0], (Frame{.function = "f"}));
}

}  // namespace
}  // namespace plappino::maintenance
