#pragma once
// Who opened a TCP connection on the loopback address. Every user of the
// machine can reach a port on 127.0.0.1, and a server there that is meant
// for the person alone (the pages' bridge, the sign-in callback) answers
// only connections that the person's own user opened.
//
// The peer's socket is the one whose local end is our connection's remote
// end and whose remote end is ours. Linux names its owner when asked for
// exactly that socket through its socket diagnostics (as `ss` does), and in
// its tables /proc/net/tcp and /proc/net/tcp6, which list every socket of
// the machine and take far longer to read.
#include <cstdint>
#include <optional>

namespace plappino::platform {

// The user id owning the other end of the connected loopback socket `fd`;
// none when no such socket is found (the peer is gone, the connection is
// not on this machine, `fd` is no connected TCP socket).
std::optional<std::uint32_t> loopback_peer_uid(int fd);

// The same read from the socket tables; what `loopback_peer_uid` falls
// back to where the kernel offers no socket diagnostics.
std::optional<std::uint32_t> loopback_peer_uid_from_tables(int fd);

// Whether the other end of `fd` belongs to this process's user; false when
// its owner cannot be found.
bool peer_is_own_user(int fd);

}  // namespace plappino::platform
