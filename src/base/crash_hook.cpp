/*
 * Reports a crash once, then passes it on to whatever handled it before. Fatal signals go to the
 * installed writer with a stack captured in the handler, while std::terminate goes through
 * report_panic. Both paths claim g_crashing first, so whichever comes first does the reporting.
 * The earlier handlers are saved at install time, in the same order as kFatalSignals.
 */
#include "base/crash_hook.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <exception>

#include "base/guarded.h"

namespace plappino {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kAltStackSize = 64 * 1024;

std::atomic<FatalSignalWriter> g_writer{nullptr};
// Set by the first crash of the process; a later one is not written.
std::atomic<bool> g_crashing{false};
struct sigaction g_previous[std::size(kFatalSignals)];
std::terminate_handler g_previous_terminate = nullptr;

struct sigaction* previous_for(int sig) {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) return &g_previous[i];
  return nullptr;
}

// The instruction the signal interrupted, from the saved registers.
const void* interrupted_pc(void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  if (uc == nullptr) return nullptr;
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
  return nullptr;
#endif
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  // The exchange lets exactly one caller in, even when two threads crash together or the writer
  // itself faults.
  if (!g_crashing.exchange(true)) {
    if (auto writer = g_writer.load()) {
      StackTrace stack = StackTrace::capture();
      stack.mark_interrupted(interrupted_pc(context));
      writer(sig, stack);
    }
  }
  // Not null here, since this handler is installed only for the signals in kFatalSignals.
  struct sigaction* previous = previous_for(sig);
  if (previous->sa_flags & SA_SIGINFO) {
    previous->sa_sigaction(sig, info, context);
    return;
  }
  if (previous->sa_handler != SIG_DFL && previous->sa_handler != SIG_IGN) {
    previous->sa_handler(sig);
    return;
  }
  // Hand the signal to the default action: a fault comes back by itself
  // when the instruction runs again on return; a sent signal is raised
  // anew and arrives once this handler returns.
  sigaction(sig, previous, nullptr);
  // A si_code of zero or less marks a signal sent by a process, as by kill or raise, so no
  // faulting instruction would repeat it.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

[[noreturn]] void on_terminate() {
  if (!g_crashing.exchange(true)) {
    char name[32] = "main";
    pthread_getname_np(pthread_self(), name, sizeof name);
    report_panic(name, std::current_exception());
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  // The SIGABRT raised by abort finds g_crashing already set, so it is not reported a second time.
  std::abort();
}

// Frees a thread's alternate stack when the thread ends.
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (memory == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // Switched off before the free, or a later signal on this thread would run on released memory.
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
};
thread_local AltStack t_alt_stack;

}  // namespace

void ensure_alternate_signal_stack() {
  stack_t current{};
  // A stack that something else set up is kept, and stays out of t_alt_stack so it is not freed
  // here.
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  void* memory = std::malloc(kAltStackSize);
  if (memory == nullptr) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(memory);
    return;
  }
  t_alt_stack.memory = memory;
}

int write_file_via_rename(const char* tmp_path, const char* final_path, std::string_view bytes) noexcept {
  int fd = open(tmp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO stands in and the loop cannot spin. The error
      // is saved before close can overwrite it.
      int error = n < 0 ? errno : EIO;
      close(fd);
      return error;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Flushed before the rename, so the final name does not come to point at data that has not
  // reached the disk.
  if (fsync(fd) != 0) {
    int error = errno;
    close(fd);
    return error;
  }
  if (close(fd) != 0) return errno;
  return rename(tmp_path, final_path) == 0 ? 0 : errno;
}

void install_fatal_handlers(FatalSignalWriter writer) {
  static std::atomic<bool> installed{false};
  // Stored ahead of the check, so a later call still replaces the writer while the handlers stay
  // as they are.
  g_writer = writer;
  if (installed.exchange(true)) return;
  prepare_stack_capture();
  ensure_alternate_signal_stack();
  g_previous_terminate = std::set_terminate(&on_terminate);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kFatalSignals[i], &action, &g_previous[i]);
  }
}

}  // namespace plappino
