#pragma once
// Every thread and task of the program starts through this guard. Whatever
// escapes the body is caught, handed to the panic handler (the crash report
// hook, then the default report on standard error) and ends only that
// thread or task; the rest of the process goes on.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <pthread.h>

#include <cstddef>
#include <thread>

#include "base/stack_trace.h"

namespace plappino {

// What the panic handler learns about a panic. `message` is for the
// standard-error report only; crash records never carry it.
struct PanicInfo {
  std::string_view thread;                     // name of the thread or task
  std::string_view message;                    // what() of the escaped exception
  std::optional<std::source_location> location;  // set when raised by `panic`
  const StackTrace* stack = nullptr;           // the stack where it was raised
};

using PanicHandler = void (*)(const PanicInfo&);

// Installs `handler` and returns the one installed before (initially the
// default report). A handler that wants the default report calls it.
PanicHandler set_panic_handler(PanicHandler handler);
// Writes "thread '<name>' panicked at <file>:<line>: <message>" to stderr.
void default_panic_report(const PanicInfo& info);

// The exception `panic` throws: it keeps where it was raised and the stack
// at that point.
class Panic : public std::runtime_error {
 public:
  Panic(const std::string& message, std::source_location where);
  const std::source_location& where() const { return where_; }
  const StackTrace& stack() const { return stack_; }

 private:
  std::source_location where_;
  StackTrace stack_;
};

// Ends the current thread or task as a panic (reported, then unwound to
// its guard). Only for broken invariants, never for outside input.
[[noreturn]] void panic(const std::string& message,
                        std::source_location where = std::source_location::current());

// Hands `escaped` to the panic handler as a panic of `thread`; a null
// `escaped` is reported with the stack of the caller.
void report_panic(std::string_view thread, std::exception_ptr escaped);

// Runs `body`; when anything escapes, reports it as a panic of `name` and
// returns false. Never throws.
bool run_guarded(std::string_view name, const std::function<void()>& body) noexcept;

// A guarded thread. Dropping the handle without join detaches the thread.
class GuardedThread {
 public:
  GuardedThread() = default;
  GuardedThread(GuardedThread&& other) noexcept;
  GuardedThread& operator=(GuardedThread&& other) noexcept;
  ~GuardedThread();

  bool joinable() const { return joinable_; }
  // Waits for the end; false when the thread ended by a panic.
  bool join();
  void detach();

 private:
  friend GuardedThread spawn_thread_with_stack(std::string name, std::size_t stack_size,
                                               std::move_only_function<void()> body);
  pthread_t thread_{};
  bool joinable_ = false;
  std::shared_ptr<bool> panicked_;
};

// Starts `body` on a new thread named `name` (the first 15 bytes become the
// system thread name). Throws std::system_error when no thread can be made.
GuardedThread spawn_thread(std::string name, std::move_only_function<void()> body);
// The same with a stack of `stack_size` bytes (0: the system's default).
GuardedThread spawn_thread_with_stack(std::string name, std::size_t stack_size, std::move_only_function<void()> body);

}  // namespace plappino
