#pragma once
// Reading another thread's stack while it stands still, the stand-in for
// suspending a thread and reading its registers: the sampled thread is
// sent a signal of our own, whose handler copies the instruction, frame
// and stack pointers of the interrupted code and waits (async-signal-safe
// only) while the sampler walks the frame-pointer chain inside the thread's
// stack bounds. Linux on x86-64 only; elsewhere nothing can be sampled.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace plappino::platform {

// A thread that can be sampled, with the bounds of its stack.
struct SamplingTarget {
  std::uint64_t thread = 0;  // the thread's pthread_t
  std::uintptr_t stack_low = 0;
  std::uintptr_t stack_high = 0;
};

// Called on the thread to be sampled: installs the signal handler (once)
// and gives the thread with its stack bounds; none where sampling is not
// supported or the bounds cannot be read.
std::optional<SamplingTarget> current_thread_sampling_target();

// Stops `target`, writes the masked instruction pointer and the return
// addresses of its frame chain into `slots` (innermost first) and lets it
// go on. The walk stops at a frame pointer that is unaligned, outside the
// stack (below the interrupted stack pointer or above the stack's top),
// that does not grow, or at a zero return address. Returns how many slots
// were written; 0 when the thread could not be stopped.
std::size_t sample_thread_stack(const SamplingTarget& target, std::span<std::uint64_t> slots);

// The frame-chain walk itself, over memory the caller guarantees readable
// between `low` and `high`.
std::size_t walk_frame_chain(std::uint64_t ip, std::uint64_t fp, std::uintptr_t low, std::uintptr_t high,
                             std::span<std::uint64_t> slots);

// Where a code address lies: the loaded image and, when its symbol table
// has a symbol that covers the address, the symbol's (mangled) name.
struct CodeLocation {
  std::string image_path;
  std::uintptr_t image_base = 0;
  std::optional<std::string> symbol;
};
std::optional<CodeLocation> locate_code(std::uintptr_t address);

// Sleeps with the system call made from this function's own frame, so a
// sample taken meanwhile shows this function and its callers.
void sleep_in_own_frame(std::chrono::milliseconds duration);

}  // namespace plappino::platform
