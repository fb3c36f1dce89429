/*
 * Checks with real sockets that both lookups name the user at the other end of a loopback
 * connection. `Listening` holds the server's side, `connect_own` makes clients of this process and
 * `OtherUserClient` those of another user. The tests connect first and accept afterwards in one
 * thread, which works because the kernel completes connections in the listener's backlog.
 */
#include "platform/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/other_user_client.h"

namespace plappino::platform {
namespace {

// A listener on 127.0.0.1 and the connections accepted from it.
class Listening {
 public:
  Listening() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(fd_, 64), 0);
    // The port was left at 0, so bind chose a free one; it has to be read back before clients can
    // be told.
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
  }
  ~Listening() {
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // The descriptor stays owned by this object, which closes it at the end, so tests must not close
  // it. The call blocks until a client has connected.
  int accept() { return accepted_.emplace_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> accepted_;
};

// A client socket of this process, IPv4 or IPv6 talking to ::ffff:127.0.0.1.
int connect_own(std::uint16_t port, int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int result = -1;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    // With the mapped address an IPv6 socket reaches the IPv4 listener. The two ends of that
    // connection then stand in different socket tables, the client in the IPv6 one and the
    // accepted socket in the IPv4 one.
    EXPECT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr), 1);
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  EXPECT_EQ(result, 0);
  return fd;
}

// The kernel's answer to the one question, and the socket tables read whole.
const struct {
  const char* name;
  std::optional<std::uint32_t> (*uid)(int);
} kLookups[] = {{"diagnostics", loopback_peer_uid}, {"tables", loopback_peer_uid_from_tables}};

TEST(LoopbackPeer, ConnectionsOfThisUserFromEitherKindOfSocket) {
  Listening server;
  for (const auto& lookup : kLookups) {
    for (int family : {AF_INET, AF_INET6}) {
      SCOPED_TRACE(std::string(lookup.name) + (family == AF_INET ? " IPv4" : " IPv6"));
      const int client = connect_own(server.port(), family);
      const int accepted = server.accept();
      EXPECT_EQ(lookup.uid(accepted), ::geteuid());
      // Seen from the client, the peer is the accepted socket.
      EXPECT_EQ(lookup.uid(client), ::geteuid());
      ::close(client);
    }
  }
  const int client = connect_own(server.port(), AF_INET);
  EXPECT_TRUE(peer_is_own_user(server.accept()));
  ::close(client);
}

TEST(LoopbackPeer, NoOwnerForWhatIsNoConnection) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Each descriptor fails for its own reason: the pipe is no socket, the unconnected socket has a
  // local end but no peer, and -1 is not open.
  for (int fd : {pipe_ends[0], unconnected, -1}) {
    for (const auto& lookup : kLookups) EXPECT_EQ(lookup.uid(fd), std::nullopt) << lookup.name;
    EXPECT_FALSE(peer_is_own_user(fd));
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  ::close(unconnected);
}

TEST(LoopbackPeer, AConnectionOfAnotherUserIsTold) {
  if (!OtherUserClient::possible()) GTEST_SKIP() << "switching the user needs root";
  Listening server;
  const OtherUserClient other(server.port(), 3);
  // Has to hold before the loop: with fewer than three connections, accept would wait for one that
  // never comes.
  ASSERT_EQ(other.connected(), 3);
  for (int i = 0; i < 3; ++i) {
    const int accepted = server.accept();
    for (const auto& lookup : kLookups) EXPECT_EQ(lookup.uid(accepted), OtherUserClient::kUid) << lookup.name;
    EXPECT_FALSE(peer_is_own_user(accepted));
  }
}

}  // namespace
}  // namespace plappino::platform
