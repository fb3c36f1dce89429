#include "base/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace plappino {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Frees the posix_spawn attribute objects however start() leaves.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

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

void route(SpawnSetup& s, Output how, int target, Pipe& pipe) {
  if (how == Output::discard) posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", O_WRONLY, 0);
  if (how == Output::capture) posix_spawn_file_actions_adddup2(&s.actions, pipe.write, target);
}

ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

// Reads what `fd` has now; closes it at end of stream.
void drain(int& fd, std::string& into) {
  if (fd < 0) return;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      ::close(fd);
      fd = -1;
    }
    return;
  }
}

}  // namespace

Result<Child> Child::start(const SpawnOptions& options) {
  if (options.argv.empty() || options.argv[0].empty()) return fail("Kein Programm angegeben.");
  SpawnSetup setup;
  Pipe out_pipe, err_pipe;
  if ((options.out == Output::capture && !open_pipe(out_pipe)) ||
      (options.err == Output::capture && !open_pipe(err_pipe)))
    return fail("Programm konnte nicht gestartet werden: " + options.argv[0]);

  const std::string input = options.input_path.value_or("/dev/null");
  posix_spawn_file_actions_addopen(&setup.actions, 0, input.c_str(), O_RDONLY, 0);
  route(setup, options.out, 1, out_pipe);
  route(setup, options.err, 2, err_pipe);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (options.working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir->c_str());

  // The child starts with no blocked signals and every signal at its
  // default, whatever this process ignores or blocks.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.env) {
    for (const auto& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  char** env = options.env ? envp.data() : environ;

  pid_t pid = -1;
  bool by_path = options.argv[0].find('/') != std::string::npos;
  int rc = by_path ? posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), env)
                   : posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), env);
  if (rc != 0) return fail("Programm konnte nicht gestartet werden: " + options.argv[0]);

  Child child;
  child.pid_ = pid;
  child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  child.out_fd_ = std::exchange(out_pipe.read, -1);
  child.err_fd_ = std::exchange(err_pipe.read, -1);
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
  drain(out_fd_, out_);
  drain(err_fd_, err_);
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r != pid_) return false;
  status_ = decode(st);
  // Output still in the pipes belongs to the child; a descendant that keeps
  // a pipe open must not keep us waiting.
  drain(out_fd_, out_);
  drain(err_fd_, err_);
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

void Child::kill(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

Result<RunOutput> run_process(const SpawnOptions& options, std::optional<std::chrono::milliseconds> limit) {
  auto child = PLAPPINO_TRY(Child::start(options));
  RunOutput result;
  std::optional<ExitStatus> status = limit ? child.wait_for(*limit) : child.wait();
  if (!status) {
    result.timed_out = true;
    child.kill();
    status = child.wait();
  }
  result.status = *status;
  result.out = child.out();
  result.err = child.err();
  return result;
}

}  // namespace plappino
