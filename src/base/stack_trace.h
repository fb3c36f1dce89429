#pragma once
// Raw stacks of the running thread and their rendering as backtrace text:
// one line "<index>: <symbol>" per frame, the symbol without parameter list
// ("plappino::store::save_settings"), "<unknown>" when the frame has no
// exported name. Capture and rendering need no heap, so a fatal-signal
// handler may use them.
#include <array>
#include <cstddef>
#include <span>
#include <string>

namespace plappino {

struct StackTrace {
  static constexpr std::size_t kCapacity = 64;
  std::array<void*, kCapacity> frames{};
  std::size_t size = 0;
  // The frame a signal interrupted holds the address of the instruction
  // itself; every other frame a return address just after its call.
  std::size_t interrupted = kCapacity;

  // Marks the frame holding `pc` (the interrupted instruction) if any.
  void mark_interrupted(const void* pc) noexcept;

  // The return addresses of the calling thread, innermost first.
  static StackTrace capture() noexcept;
};

// Renders `trace` into `out`; returns the number of bytes written (the text
// is cut at a line end when `out` is too small). No heap use.
std::size_t render_backtrace(const StackTrace& trace, std::span<char> out) noexcept;
std::string render_backtrace(const StackTrace& trace);

// The readable name of a mangled C++ symbol, reduced to its scopes and
// name: "_ZN8plappino5store13save_settingsERKNS0_8SettingsE" gives
// "plappino::store::save_settings"; a function-local entity (a lambda)
// gives the function that holds it; template arguments are left out.
// Writes into `out` and returns the length; 0 when `mangled` is not a name
// this reader understands. No heap use.
std::size_t demangle_name(const char* mangled, std::span<char> out) noexcept;

// Loads what capturing needs ahead of time (the unwinder is loaded lazily
// on first use, which must not happen inside a signal handler).
void prepare_stack_capture() noexcept;

}  // namespace plappino
