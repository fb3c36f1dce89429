#include "shell/exit_signals.h"

#include <fcntl.h>
#include <poll.h>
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
  // Never blocks: signals beyond what the pipe holds are the same request.
  (void)!::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void quit_on_exit_signals(Shell& shell) {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  spawn_thread("exit-signals", [&shell] {
    pollfd readable{signal_pipe[0], POLLIN, 0};
    while (::poll(&readable, 1, -1) < 0 && errno == EINTR) {
    }
    shell.request_exit(0);
  }).detach();

  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  // The handler stays for the whole run: a second signal while the exit
  // steps run (a session's end sends one, a person presses Strg+C twice)
  // must not cut them short and end the program by the signal.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace plappino::shell
