#include "base/guarded.h"

#include "base/crash_hook.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>

namespace plappino {

namespace {

std::atomic<PanicHandler> g_handler{&default_panic_report};

// The stack at the most recent throw on this thread, so a report shows
// where an exception came from rather than where the guard caught it.
thread_local StackTrace t_last_throw;

}  // namespace

void report_panic(std::string_view thread, std::exception_ptr escaped) {
  PanicInfo info;
  info.thread = thread;
  std::string message = "unknown exception";
  StackTrace here;
  if (!escaped) {
    message = "terminate called without an active exception";
    here = StackTrace::capture();
    info.stack = &here;
  } else {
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

GuardedThread& GuardedThread::operator=(GuardedThread&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.detach();
    thread_ = std::move(other.thread_);
    panicked_ = std::move(other.panicked_);
  }
  return *this;
}

GuardedThread::~GuardedThread() {
  if (thread_.joinable()) thread_.detach();
}

bool GuardedThread::join() {
  if (!thread_.joinable()) return false;
  thread_.join();
  return !*panicked_;
}

void GuardedThread::detach() {
  if (thread_.joinable()) thread_.detach();
}

GuardedThread spawn_thread(std::string name, std::move_only_function<void()> body) {
  GuardedThread t;
  t.panicked_ = std::make_shared<bool>(false);
  t.thread_ = std::thread([name = std::move(name), body = std::move(body), panicked = t.panicked_]() mutable {
    ensure_alternate_signal_stack();
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    *panicked = !run_guarded(name, [&] { body(); });
  });
  return t;
}

}  // namespace plappino

// Every throw passes here first: note the stack, then throw as usual.
// (The type is passed as void*, as the compiler declares it implicitly.)
extern "C" void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  static Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
  plappino::t_last_throw = plappino::StackTrace::capture();
  real(object, type, destroy);
  __builtin_unreachable();
}
