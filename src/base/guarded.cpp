/*
 * Runs thread bodies inside a catch-all guard and reports what escapes. The replaced __cxa_throw
 * notes the stack at each throw, because by the time the guard catches, the throwing frames are
 * gone. report_panic rebuilds the message from the exception and calls the installed handler. A
 * spawned thread leaves its outcome in a flag shared with its GuardedThread, which join reads.
 */
#include "base/guarded.h"

#include "base/crash_hook.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace plappino {

namespace {

std::atomic<PanicHandler> g_handler{&default_panic_report};

// The stack at the most recent throw on this thread, so a report shows
// where an exception came from rather than where the guard caught it.
thread_local StackTrace t_last_throw;

}  // namespace

void report_panic(std::string_view thread, std::exception_ptr escaped) {
  // The views and pointers in info refer to locals, the exception or thread-local data, so a
  // handler must copy what it wants to keep.
  PanicInfo info;
  info.thread = thread;
  std::string message = "unknown exception";
  StackTrace here;
  // This is the case of std::terminate called with no exception in flight. t_last_throw could hold
  // an old, unrelated throw, so the present stack is taken instead.
  if (!escaped) {
    message = "terminate called without an active exception";
    here = StackTrace::capture();
    info.stack = &here;
  } else {
    // An exception_ptr cannot be inspected directly; rethrowing it is how its type is found. Panic
    // comes before std::exception, its base, or its location and stack would be lost.
    try {
      std::rethrow_exception(escaped);
    } catch (const Panic& p) {
      // `escaped` keeps the exception, and with it this stack, alive.
      message = p.what();
      info.location = p.where();
      info.stack = &p.stack();
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  info.message = message;
  if (info.stack == nullptr) info.stack = &t_last_throw;
  g_handler.load()(info);
}

PanicHandler set_panic_handler(PanicHandler handler) {
  // Null selects the default report, so g_handler can be called without a check.
  return g_handler.exchange(handler != nullptr ? handler : &default_panic_report);
}

void default_panic_report(const PanicInfo& info) {
  if (info.location) {
    std::fprintf(stderr, "thread '%.*s' panicked at %s:%u: %.*s\n", static_cast<int>(info.thread.size()),
                 info.thread.data(), info.location->file_name(), info.location->line(),
                 static_cast<int>(info.message.size()), info.message.data());
  } else {
    std::fprintf(stderr, "thread '%.*s' panicked: %.*s\n", static_cast<int>(info.thread.size()),
                 info.thread.data(), static_cast<int>(info.message.size()), info.message.data());
  }
}

Panic::Panic(const std::string& message, std::source_location where)
    : std::runtime_error(message), where_(where), stack_(StackTrace::capture()) {}

void panic(const std::string& message, std::source_location where) { throw Panic(message, where); }

bool run_guarded(std::string_view name, const std::function<void()>& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    try {
      report_panic(name, std::current_exception());
    } catch (...) {
      // A failing report must not take the process down.
    }
    return false;
  }
}

GuardedThread::GuardedThread(GuardedThread&& other) noexcept
    : thread_(other.thread_), joinable_(std::exchange(other.joinable_, false)),
      panicked_(std::move(other.panicked_)) {}

GuardedThread& GuardedThread::operator=(GuardedThread&& other) noexcept {
  if (this != &other) {
    // Lets go of the thread this handle held before, which keeps running.
    detach();
    thread_ = other.thread_;
    joinable_ = std::exchange(other.joinable_, false);
    panicked_ = std::move(other.panicked_);
  }
  return *this;
}

GuardedThread::~GuardedThread() { detach(); }

bool GuardedThread::join() {
  if (!joinable_) return false;
  // Cleared first so that the destructor does not detach a thread already joined. A second join
  // returns false.
  joinable_ = false;
  pthread_join(thread_, nullptr);
  // The thread wrote the flag before it ended, so after pthread_join it can be read without a
  // lock.
  return !*panicked_;
}

void GuardedThread::detach() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_detach(thread_);
}

namespace {

struct ThreadStart {
  std::string name;
  std::move_only_function<void()> body;
  // Shared, because a detached handle may be gone before the thread writes its result.
  std::shared_ptr<bool> panicked;
};

void* run_thread_start(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  ensure_alternate_signal_stack();
  // Linux allows 16 bytes including the terminating zero and rejects longer names, hence the cut
  // to 15.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  *start->panicked = !run_guarded(start->name, [&] { start->body(); });
  return nullptr;
}

}  // namespace

GuardedThread spawn_thread(std::string name, std::move_only_function<void()> body) {
  return spawn_thread_with_stack(std::move(name), 0, std::move(body));
}

GuardedThread spawn_thread_with_stack(std::string name, std::size_t stack_size, std::move_only_function<void()> body) {
  GuardedThread t;
  t.panicked_ = std::make_shared<bool>(false);
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body), t.panicked_});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = 0;
  if (stack_size != 0) error = pthread_attr_setstacksize(&attr, stack_size);
  if (error == 0) error = pthread_create(&t.thread_, &attr, &run_thread_start, start.get());
  pthread_attr_destroy(&attr);
  // joinable_ is still false here, so destroying t touches no thread, and start frees the body.
  if (error != 0) throw std::system_error(error, std::generic_category(), "spawn_thread");
  // From here the new thread owns the object and deletes it in run_thread_start.
  start.release();
  t.joinable_ = true;
  return t;
}

}  // namespace plappino

// Every throw passes here first: note the stack, then throw as usual.
// (The type is passed as void*, as the compiler declares it implicitly.)
extern "C" void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  // RTLD_NEXT skips this definition and finds the C++ runtime's own; looking it up by the default
  // order could return this function and recurse.
  static Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
  plappino::t_last_throw = plappino::StackTrace::capture();
  real(object, type, destroy);
  __builtin_unreachable();
}
