#include "base/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "base/file_mask.h"

extern char** environ;

namespace plappino {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

bool open_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = fds[0];
  p.write = fds[1];
  ::fcntl(p.read, F_SETFL, ::fcntl(p.read, F_GETFL) | O_NONBLOCK);
  return true;
}

// The pipe on which a child that could not become its program sends the
// reason; it closes unused at a successful exec. Kept above the standard
// descriptors, so that setting those up never replaces it.
bool open_report_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = fds[0];
  p.write = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
  ::close(fds[1]);
  return p.write >= 0;
}

struct Stream {
  Output how;
  int pipe_write;
};

// What the child does between fork and exec, all of it prepared before the
// fork: a child of a process with threads may only call the system (no
// allocation, no locks) until it execs.
struct ChildPlan {
  char* const* argv;
  char* const* envp;
  bool by_path;  // argv[0] is a path; otherwise it is looked up in PATH
  const char* input;
  Stream out;
  Stream err;
  const char* working_dir;  // none: the program's own
  bool own_process_group;
  std::optional<unsigned> file_mask;
  int open_max;
  int report_fd;
};

[[noreturn]] void give_up(int report_fd) {
  const int reason = errno;
  (void)!::write(report_fd, &reason, sizeof reason);
  ::_exit(127);
}

// Opens `path` as descriptor `target`.
bool open_as(const char* path, int flags, int target) {
  const int fd = ::open(path, flags);
  if (fd < 0) return false;
  if (fd == target) return true;
  const bool moved = ::dup2(fd, target) == target;
  ::close(fd);
  return moved;
}

bool route(const Stream& stream, int target) {
  if (stream.how == Output::discard) return open_as("/dev/null", O_WRONLY, target);
  if (stream.how != Output::capture) return true;
  // The pipe is close-on-exec; a copy made by dup2 is not, and one that is
  // already in place has the flag taken off.
  if (stream.pipe_write == target) return ::fcntl(target, F_SETFD, 0) == 0;
  return ::dup2(stream.pipe_write, target) == target;
}

void close_from_three_but(int keep, int open_max) {
  if ((keep == 3 || ::close_range(3, keep - 1, 0) == 0) && ::close_range(keep + 1, ~0U, 0) == 0) return;
  // A kernel without close_range.
  for (int fd = 3; fd < open_max; ++fd)
    if (fd != keep) ::close(fd);
}

[[noreturn]] void become_program(const ChildPlan& plan) {
  // Signals this process ignores are ignored across an exec: the child
  // starts with every signal at its default and none blocked.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &default_action, nullptr);
  if (plan.own_process_group && ::setpgid(0, 0) != 0) give_up(plan.report_fd);
  if (!open_as(plan.input, O_RDONLY, 0) || !route(plan.out, 1) || !route(plan.err, 2)) give_up(plan.report_fd);
  if (plan.working_dir && ::chdir(plan.working_dir) != 0) give_up(plan.report_fd);
  // The person's mask, not the one that keeps this program's files private.
  if (plan.file_mask) ::umask(static_cast<mode_t>(*plan.file_mask));
  close_from_three_but(plan.report_fd, plan.open_max);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (plan.by_path)
    ::execve(plan.argv[0], plan.argv, plan.envp);
  else
    ::execvpe(plan.argv[0], plan.argv, plan.envp);
  give_up(plan.report_fd);
}

// True when the child reported that it could not exec; false once the
// report pipe closed empty (the exec took place).
bool exec_failed(int report_fd) {
  int reason = 0;
  for (;;) {
    const ssize_t got = ::read(report_fd, &reason, sizeof reason);
    if (got < 0 && errno == EINTR) continue;
    return got > 0;
  }
}

ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

// Reads what `fd` has now, keeping at most `keep` bytes in `into` (true
// when more came); closes it at end of stream. One call reads a bounded
// amount, so a child that writes without pause cannot keep its reader from
// its deadline.
bool drain(int& fd, std::string& into, std::size_t keep) {
  if (fd < 0) return false;
  char buf[16384];
  bool cut = false;
  for (std::size_t read = 0; read < (std::size_t{4} << 20);) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      read += got;
      const std::size_t room = keep - std::min(keep, into.size());
      into.append(buf, std::min(got, room));
      cut = cut || got > room;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      ::close(fd);
      fd = -1;
    }
    break;
  }
  return cut;
}

}  // namespace

Result<Child> Child::start(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return fail("Kein Programm angegeben.");
  const auto cannot_start = [&] { return fail("Programm konnte nicht gestartet werden: " + options.argv[0]); };
  Pipe out_pipe, err_pipe, report;
  if ((options.out == Output::capture && !open_pipe(out_pipe)) ||
      (options.err == Output::capture && !open_pipe(err_pipe)) || !open_report_pipe(report))
    return cannot_start();

  // Everything the child needs is made here: after the fork it only calls
  // the system.
  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.env) {
    for (const auto& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  const std::string input = options.input_path.value_or("/dev/null");
  const ChildPlan plan{
      .argv = argv.data(),
      .envp = options.env ? envp.data() : environ,
      .by_path = options.argv[0].find('/') != std::string::npos,
      .input = input.c_str(),
      .out = {options.out, out_pipe.write},
      .err = {options.err, err_pipe.write},
      .working_dir = options.working_dir ? options.working_dir->c_str() : nullptr,
      .own_process_group = options.own_process_group,
      .file_mask = started_file_mask(),
      .open_max = static_cast<int>(std::clamp<long>(::sysconf(_SC_OPEN_MAX), 1024, 1 << 20)),
      .report_fd = report.write,
  };

  // No handler of this process may run in the child before it execs.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) become_program(plan);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return cannot_start();

  ::close(std::exchange(report.write, -1));
  if (exec_failed(report.read)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return cannot_start();
  }

  Child child;
  child.pid_ = pid;
  child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  child.out_fd_ = std::exchange(out_pipe.read, -1);
  child.err_fd_ = std::exchange(err_pipe.read, -1);
  child.max_captured_ = options.max_captured;
  return child;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    max_captured_ = other.max_captured_;
    overflowed_ = std::exchange(other.overflowed_, false);
    status_ = std::move(other.status_);
  }
  return *this;
}

Child::~Child() { end(); }

void Child::end() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = decode(st);
  }
  close_pipes();
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

void Child::close_pipes() {
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
  out_fd_ = err_fd_ = -1;
}

void Child::drain_pipes() {
  if (drain(out_fd_, out_, max_captured_)) overflowed_ = true;
  if (drain(err_fd_, err_, max_captured_)) overflowed_ = true;
}

bool Child::pump(int timeout_ms) {
  if (status_) return true;
  pollfd fds[3];
  nfds_t n = 0;
  for (int fd : {out_fd_, err_fd_, pidfd_})
    if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
  // Without a process descriptor the end of the child is only seen by
  // asking, so poll in short steps.
  int step = pidfd_ >= 0 ? timeout_ms : (timeout_ms < 0 || timeout_ms > 10 ? 10 : timeout_ms);
  ::poll(fds, n, step);
  drain_pipes();
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r != pid_) return false;
  status_ = decode(st);
  // Output still in the pipes belongs to the child; a descendant that keeps
  // a pipe open must not keep us waiting.
  drain_pipes();
  close_pipes();
  return true;
}

ExitStatus Child::wait() {
  while (!pump(-1)) {
  }
  return *status_;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
  auto deadline = SteadyClock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (pump(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)))) return *status_;
    if (left.count() <= 0) return std::nullopt;
  }
}

bool Child::wait_for_output(std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  while (out_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (pump(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) || left.count() <= 0) break;
  }
  return !out_.empty();
}

void Child::detach() {
  close_pipes();
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

void Child::kill(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

Result<RunOutput> run_process(const SpawnOptions& options, std::optional<std::chrono::milliseconds> limit) {
  auto child = PLAPPINO_TRY(Child::start(options));
  RunOutput result;
  const auto deadline = limit ? SteadyClock::now() + *limit : SteadyClock::time_point::max();
  // Looked at in steps: output beyond what is kept ends the wait early.
  constexpr std::chrono::milliseconds kStep{100};
  std::optional<ExitStatus> status;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    status = child.wait_for(std::clamp(left, std::chrono::milliseconds{0}, kStep));
    if (status) break;
    result.timed_out = !child.overflowed() && SteadyClock::now() >= deadline;
    if (child.overflowed() || result.timed_out) {
      child.kill();
      status = child.wait();
      break;
    }
  }
  result.status = *status;
  result.overflowed = child.overflowed();
  result.out = child.out();
  result.err = child.err();
  return result;
}

}  // namespace plappino
