/*
 * Collects the call stack of another thread by stopping it with a signal, following its frame
 * pointers while it is held, and then letting it go. The thread to be sampled first calls
 * current_thread_sampling_target, which records its stack bounds; another thread passes these to
 * sample_thread_stack. The signal handler and the sampler share one exchange of registers and two
 * pipes, so a mutex admits one sample at a time. locate_code maps an address to its module and
 * symbol. Outside x86-64 Linux there is no target and a sample is empty.
 */
#include "platform/thread_sampler.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <elf.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace plappino::platform {

namespace {

constexpr std::uint64_t kAddressMask = 0x7FFF'FFFF'FFFF;  // user-space addresses: 47 bits

#if defined(__linux__) && defined(__x86_64__)

// How long the sampled thread waits for the sampler to finish its walk,
// and how long the sampler waits for the thread to stop.
constexpr int kHoldMs = 5000;
constexpr int kStopWaitMs = 1000;

// Shared between the sampler and the signal handler; only lock-free
// atomics and plain words, fixed before any signal.
struct Exchange {
  std::atomic<bool> wanted{false};
  std::uint64_t ip = 0;
  std::uint64_t fp = 0;
  std::uint64_t sp = 0;
  int stopped[2] = {-1, -1};  // handler -> sampler: registers copied
  int release[2] = {-1, -1};  // sampler -> handler: go on
};
Exchange g_exchange;
int g_signal = 0;
std::mutex g_sampling;  // one sample at a time

void on_sample_signal(int, siginfo_t*, void* context) {
  // The calls below may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  // Claims the request once: a signal handled after the sampler withdrew it returns without
  // stopping the thread.
  if (g_exchange.wanted.exchange(false)) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    g_exchange.ip = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    g_exchange.fp = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RBP]);
    g_exchange.sp = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
    char byte = 1;
    // Written after the registers, so the sampler finds all three complete once this byte arrives.
    if (::write(g_exchange.stopped[1], &byte, 1) == 1) {
      // The wait is bounded, so the thread goes on even if no release byte comes.
      pollfd p{g_exchange.release[0], POLLIN, 0};
      if (::poll(&p, 1, kHoldMs) == 1) (void)!::read(g_exchange.release[0], &byte, 1);
    }
  }
  errno = saved_errno;
}

bool install_handler() {
  // Runs once per process, and a failure is remembered: later calls return false without trying
  // again.
  static const bool installed = [] {
    // Non-blocking ends let drain stop at an empty pipe instead of hanging.
    if (::pipe2(g_exchange.stopped, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (::pipe2(g_exchange.release, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_signal = SIGRTMIN + 4;
    struct sigaction action {};
    action.sa_sigaction = &on_sample_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(g_signal, &action, nullptr) == 0;
  }();
  return installed;
}

void drain(int fd) {
  char buffer[16];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

#endif

}  // namespace

// Reads another thread's stack words, which the address sanitizer would
// take for foreign stack memory.
__attribute__((no_sanitize("address"))) std::size_t walk_frame_chain(std::uint64_t ip, std::uint64_t fp,
                                                                    std::uintptr_t low, std::uintptr_t high,
                                                                    std::span<std::uint64_t> slots) {
  std::size_t count = 0;
  // The first slot is the interrupted instruction itself; those after it are return addresses.
  if (ip != 0 && count < slots.size()) slots[count++] = ip & kAddressMask;
  while (count < slots.size()) {
    // A frame needs 16 bytes, the saved frame pointer and the return address. With high at 0x2000,
    // 0x1FF0 passes and 0x1FF8 does not. Testing fp > high first keeps the unsigned subtraction
    // from wrapping.
    if (fp % 8 != 0 || fp < low || fp > high || high - fp < 16) break;
    const auto* frame = reinterpret_cast<const volatile std::uint64_t*>(fp);
    const std::uint64_t ret = frame[1] & kAddressMask;
    if (ret == 0) break;
    slots[count++] = ret;
    const std::uint64_t next = frame[0];
    // The stack grows downwards, so a caller's frame lies higher. Demanding this also rules out
    // endless loops in a damaged chain.
    if (next <= fp) break;
    fp = next;
  }
  return count;
}

#if defined(__linux__) && defined(__x86_64__)

std::optional<SamplingTarget> current_thread_sampling_target() {
  if (!install_handler()) return std::nullopt;
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return std::nullopt;
  void* address = nullptr;
  std::size_t size = 0;
  const bool ok = ::pthread_attr_getstack(&attr, &address, &size) == 0;
  ::pthread_attr_destroy(&attr);
  if (!ok) return std::nullopt;
  const auto low = reinterpret_cast<std::uintptr_t>(address);
  // The system reports the lowest address and the size, so the upper bound is one past the stack's
  // end.
  return SamplingTarget{static_cast<std::uint64_t>(::pthread_self()), low, low + size};
}

// The target must be a different thread that still exists: the handler holds it until this
// function writes the release byte.
std::size_t sample_thread_stack(const SamplingTarget& target, std::span<std::uint64_t> slots) {
  if (!install_handler()) return 0;
  std::lock_guard lock(g_sampling);
  // Bytes may remain from a sample that timed out. An old stopped byte would start the walk before
  // the registers are there, and an old release byte would free the thread too early.
  drain(g_exchange.stopped[0]);
  drain(g_exchange.release[0]);
  g_exchange.wanted.store(true);
  if (::pthread_kill(static_cast<pthread_t>(target.thread), g_signal) != 0) {
    g_exchange.wanted.store(false);
    return 0;
  }
  pollfd p{g_exchange.stopped[0], POLLIN, 0};
  if (::poll(&p, 1, kStopWaitMs) != 1) {
    g_exchange.wanted.store(false);
    return 0;
  }
  drain(g_exchange.stopped[0]);
  // Frames lie above the interrupted stack pointer; below it the stack may not even be mapped.
  const std::uintptr_t low = std::max<std::uintptr_t>(target.stack_low, g_exchange.sp);
  // The walk has to end before the release byte is written, because a running thread may overwrite
  // these frames.
  const std::size_t count = walk_frame_chain(g_exchange.ip, g_exchange.fp, low, target.stack_high, slots);
  char byte = 1;
  (void)!::write(g_exchange.release[1], &byte, 1);
  return count;
}

[[gnu::noinline]] void sleep_in_own_frame(std::chrono::milliseconds duration) {
  // For example, 1500 ms becomes 1 s and 500,000,000 ns.
  timespec left{static_cast<time_t>(duration.count() / 1000), static_cast<long>(duration.count() % 1000) * 1'000'000};
  for (;;) {
    timespec rest{};
    long result;
    // Entering the kernel directly keeps the sleeping thread's instruction pointer in this
    // function and not in a library wrapper. The kernel overwrites rcx and r11, hence the
    // clobbers.
    asm volatile("syscall"
                 : "=a"(result)
                 : "0"(static_cast<long>(SYS_nanosleep)), "D"(&left), "S"(&rest)
                 : "rcx", "r11", "memory");
    if (result != -EINTR) return;
    // A signal, such as the sampler's, cuts the sleep short; the kernel has put the remaining time
    // in rest.
    left = rest;
  }
}

#else

std::optional<SamplingTarget> current_thread_sampling_target() { return std::nullopt; }
std::size_t sample_thread_stack(const SamplingTarget&, std::span<std::uint64_t>) { return 0; }
void sleep_in_own_frame(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

#endif

std::optional<CodeLocation> locate_code(std::uintptr_t address) {
  Dl_info info{};
  void* symbol_entry = nullptr;
  // The extended lookup also yields the symbol's ELF entry, whose size is needed below.
  if (::dladdr1(reinterpret_cast<void*>(address), &info, &symbol_entry, RTLD_DL_SYMENT) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0')
    return std::nullopt;
  const auto* symbol = static_cast<const ElfW(Sym)*>(symbol_entry);
  CodeLocation location{info.dli_fname, reinterpret_cast<std::uintptr_t>(info.dli_fbase), std::nullopt};
  // The nearest exported symbol below the address names it only when it reaches that far.
  if (info.dli_sname != nullptr && info.dli_sname[0] != '\0' && symbol != nullptr && info.dli_saddr != nullptr) {
    const auto start = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    // A symbol at 0x1000 of size 0x40 covers 0x103F but not 0x1040. Without a match the module
    // path and base are still returned.
    if (address >= start && address - start < symbol->st_size) location.symbol = info.dli_sname;
  }
  return location;
}

}  // namespace plappino::platform
