#pragma once
// For tests of servers that answer only the person's own user: a process of
// another user (uid and gid 65534, "nobody") that opens connections to a
// port of 127.0.0.1, sends each the same request (or nothing) and holds
// them until the object goes away. Switching the user needs root; a test
// asks `possible()` first and skips otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/loopback_client.h"

namespace plappino::platform {

class OtherUserClient {
 public:
  static constexpr std::uint32_t kUid = 65534;

  static bool possible() { return ::geteuid() == 0; }

  // Returns once every connection was tried and, when `request` is not
  // empty, the first one's answer has arrived or ended.
  OtherUserClient(std::uint16_t port, int count, const std::string& request = "") {
    int report[2], release[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    std::vector<int> fds(static_cast<std::size_t>(count), -1);
    child_ = ::fork();
    if (child_ == 0) {
      // Only system calls from here: another thread may have held a lock
      // of the allocator when the process was forked.
      for (int fd = 3; fd < 4096; ++fd)
        if (fd != report[1] && fd != release[0]) ::close(fd);
      if (::setgroups(0, nullptr) != 0 || ::setgid(kUid) != 0 || ::setuid(kUid) != 0) ::_exit(2);
      run_child(port, fds.data(), count, request, report[1], release[0]);
    }
    ::close(report[1]);
    ::close(release[0]);
    release_ = release[1];
    if (child_ < 0) {
      ::close(report[0]);
      return;
    }
    // The child's report: the count of connections, whether the first one
    // was ended by the server, then the first one's answer.
    std::string text;
    char piece[4096];
    pollfd ready{report[0], POLLIN, 0};
    while (::poll(&ready, 1, 120'000) > 0) {
      const ssize_t n = ::read(report[0], piece, sizeof piece);
      if (n <= 0) break;
      text.append(piece, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    if (text.size() < sizeof(int) + 1) return;
    connected_ = *reinterpret_cast<const int*>(text.data());
    ended_by_server_ = text[sizeof(int)] == 1;
    answer_ = text.substr(sizeof(int) + 1);
  }

  ~OtherUserClient() {
    if (release_ >= 0) ::close(release_);
    if (child_ > 0) {
      int status = 0;
      ::waitpid(child_, &status, 0);
    }
  }

  OtherUserClient(const OtherUserClient&) = delete;
  OtherUserClient& operator=(const OtherUserClient&) = delete;

  int connected() const { return connected_; }
  // What the first connection received before it ended or went quiet.
  const std::string& answer() const { return answer_; }
  // Whether the server ended the first connection (rather than leaving it
  // open and silent for ten seconds).
  bool ended_by_server() const { return ended_by_server_; }

 private:
  [[noreturn]] static void run_child(std::uint16_t port, int* fds, int count, const std::string& request,
                                     int report, int release) {
    int connected = 0;
    for (int i = 0; i < count; ++i) {
      fds[i] = connect_to_loopback(port);
      if (fds[i] < 0) continue;
      ++connected;
      if (!request.empty()) (void)!::send(fds[i], request.data(), request.size(), MSG_NOSIGNAL);
    }
    (void)!::write(report, &connected, sizeof connected);
    char ended = 0;
    char answer[4096];
    std::size_t got = 0;
    if (!request.empty() && count > 0) {
      const timeval quiet{10, 0};
      ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
      for (;;) {
        const ssize_t n = ::recv(fds[0], answer + got, sizeof answer - got, 0);
        if (n > 0 && (got += static_cast<std::size_t>(n)) < sizeof answer) continue;
        ended = n == 0 || (n < 0 && errno == ECONNRESET) ? 1 : 0;
        break;
      }
    }
    (void)!::write(report, &ended, 1);
    (void)!::write(report, answer, got);
    ::close(report);
    char byte;
    while (::read(release, &byte, 1) > 0) {
    }
    ::_exit(0);
  }

  pid_t child_ = -1;
  int release_ = -1;
  int connected_ = 0;
  bool ended_by_server_ = false;
  std::string answer_;
};

}  // namespace plappino::platform
