#include "platform/loopback_peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace plappino::platform {
namespace {

// An address as the kernel prints it in its socket tables: each 32-bit
// word of the address as the machine holds it, "%08X", then ":%04X" of the
// port.
std::string table_form(const unsigned char* address, std::size_t size, std::uint16_t port) {
  std::string out;
  char piece[9];
  for (std::size_t at = 0; at < size; at += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, address + at, sizeof word);
    std::snprintf(piece, sizeof piece, "%08X", word);
    out += piece;
  }
  std::snprintf(piece, sizeof piece, ":%04X", port);
  return out + piece;
}

// How one end of a connection shows in the table of sockets of `family`:
// an IPv6 socket that talks to an IPv4 address holds it as ::ffff:a.b.c.d.
std::optional<std::string> end_in_table(const sockaddr_storage& end, int family) {
  if (end.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(end);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v4.sin_addr);
    if (family == AF_INET) return table_form(bytes, 4, ntohs(v4.sin_port));
    std::array<unsigned char, 16> mapped{};
    mapped[10] = mapped[11] = 0xFF;
    std::memcpy(mapped.data() + 12, bytes, 4);
    return table_form(mapped.data(), mapped.size(), ntohs(v4.sin_port));
  }
  if (end.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(end);
    if (family == AF_INET6) return table_form(v6.sin6_addr.s6_addr, 16, ntohs(v6.sin6_port));
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) return table_form(v6.sin6_addr.s6_addr + 12, 4, ntohs(v6.sin6_port));
  }
  return std::nullopt;
}

// The uid of the row "<local> <remote>" of a socket table. The columns
// after the two ends: state, queues, timer, retransmits, then the uid. A
// row in TIME_WAIT (06) is a closed socket that no longer has an owner.
std::optional<std::uint32_t> owner_in(const char* table, const std::string& local, const std::string& remote) {
  std::ifstream in(table, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string ends = " " + local + " " + remote + " ";
  for (std::size_t row = text.find(ends); row != std::string::npos; row = text.find(ends, row + 1)) {
    std::string_view rest(text);
    rest = rest.substr(row + ends.size());
    rest = rest.substr(0, rest.find('\n'));
    std::string_view columns[5];
    for (auto& column : columns) {
      rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
      column = rest.substr(0, rest.find(' '));
      rest.remove_prefix(column.size());
    }
    if (columns[0] == "06") continue;
    std::uint32_t uid = 0;
    const auto [end, error] = std::from_chars(columns[4].data(), columns[4].data() + columns[4].size(), uid);
    if (error == std::errc() && end == columns[4].data() + columns[4].size() && !columns[4].empty()) return uid;
  }
  return std::nullopt;
}

// The two ends of a connected socket: ours and the peer's.
struct Ends {
  sockaddr_storage ours{};
  sockaddr_storage theirs{};
};

std::optional<Ends> ends_of(int fd) {
  Ends ends;
  socklen_t size = sizeof ends.ours;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.ours), &size) != 0) return std::nullopt;
  size = sizeof ends.theirs;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.theirs), &size) != 0) return std::nullopt;
  const auto family = ends.ours.ss_family;
  if ((family != AF_INET && family != AF_INET6) || ends.theirs.ss_family != family) return std::nullopt;
  return ends;
}

// An end's address and port as the diagnostics request holds them.
void put_end(const sockaddr_storage& end, __be32 (&address)[4], __be16& port) {
  if (end.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(end);
    std::memcpy(address, &v4.sin_addr, 4);
    port = v4.sin_port;
  } else {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(end);
    std::memcpy(address, &v6.sin6_addr, 16);
    port = v6.sin6_port;
  }
}

enum class Asked { answered, unavailable };

// Asks the kernel for the one socket whose local end is the peer's and
// whose remote end is ours. `uid` stays empty when there is none, or when
// it is closed and waits out its time (TIME_WAIT), owned by nobody then.
Asked ask_socket_diagnostics(const Ends& ends, std::optional<std::uint32_t>& uid) {
  const int netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (netlink < 0) return Asked::unavailable;
  const timeval limit{1, 0};
  ::setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<std::uint8_t>(ends.ours.ss_family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  put_end(ends.theirs, message.request.id.idiag_src, message.request.id.idiag_sport);
  put_end(ends.ours, message.request.id.idiag_dst, message.request.id.idiag_dport);

  alignas(nlmsghdr) char answer[8192];
  ssize_t size = -1;
  if (::send(netlink, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message))
    size = ::recv(netlink, answer, sizeof answer, 0);
  ::close(netlink);
  if (size <= 0) return Asked::unavailable;
  auto left = static_cast<std::uint32_t>(size);
  for (auto* part = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(part, left); part = NLMSG_NEXT(part, left)) {
    if (part->nlmsg_type == NLMSG_ERROR) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(part));
      return error->error == -ENOENT ? Asked::answered : Asked::unavailable;
    }
    if (part->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
      if (found->idiag_state != TCP_TIME_WAIT) uid = found->idiag_uid;
      return Asked::answered;
    }
  }
  return Asked::unavailable;
}

}  // namespace

std::optional<std::uint32_t> loopback_peer_uid_from_tables(int fd) {
  const auto ends = ends_of(fd);
  if (!ends) return std::nullopt;
  // The peer's socket is IPv4 or IPv6 whatever ours is; each kind has its table.
  for (const auto& [table, family] : {std::pair{"/proc/net/tcp", AF_INET}, std::pair{"/proc/net/tcp6", AF_INET6}}) {
    const auto local = end_in_table(ends->theirs, family);
    const auto remote = end_in_table(ends->ours, family);
    if (!local || !remote) continue;
    if (const auto uid = owner_in(table, *local, *remote)) return uid;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> loopback_peer_uid(int fd) {
  const auto ends = ends_of(fd);
  if (!ends) return std::nullopt;
  std::optional<std::uint32_t> uid;
  if (ask_socket_diagnostics(*ends, uid) == Asked::unavailable) return loopback_peer_uid_from_tables(fd);
  return uid;
}

bool peer_is_own_user(int fd) {
  const auto uid = loopback_peer_uid(fd);
  return uid && *uid == ::geteuid();
}

}  // namespace plappino::platform
