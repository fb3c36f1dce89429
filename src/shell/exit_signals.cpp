#include "shell/exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/guarded.h"

namespace plappino::shell {
namespace {

// Written by the handler, read by the thread that asks the shell to quit.
int signal_pipe[2] = {-1, -1};

void on_exit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void quit_on_exit_signals(Shell& shell) {
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;
  spawn_thread("exit-signals", [&shell] {
    char byte = 0;
    ssize_t got = 0;
    do {
      got = ::read(signal_pipe[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) shell.request_exit(0);
  }).detach();

  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  // The first signal asks for the exit; the next one ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace plappino::shell
