#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/guarded.h"

namespace plappino::platform {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kAcknowledge = "ok\n";
// How long a later launch keeps trying to reach the running one (it may be
// between taking the lock and listening).
constexpr auto kReachLimit = std::chrono::seconds(5);
constexpr auto kRetryStep = std::chrono::milliseconds(50);

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A socket address for `name` in the folder open as `dir_fd`. Going through
// /proc keeps the address short however long the folder's path is.
sockaddr_un socket_address(int dir_fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kSocketName;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

void set_timeout(int fd, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one short line (at most 16 bytes); empty on failure.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 16) {
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    line += c;
    if (c == '\n') return line;
  }
  return {};
}

// Asks the running instance to show itself; true when it acknowledged.
bool tell_running_instance(int dir_fd) {
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) return false;
  const sockaddr_un addr = socket_address(dir_fd);
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
  set_timeout(sock.get(), std::chrono::seconds(5));
  return write_all(sock.get(), kShowRequest) && read_line(sock.get()) == kAcknowledge;
}

}  // namespace

struct SingleInstance::Impl {
  Fd dir;
  Fd lock;
  Fd listener;
  std::function<void()> on_second_launch;
  GuardedThread thread;

  // Serves later launches until the listener is shut down.
  void serve() {
    for (;;) {
      Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer.valid()) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      // Only launches of the same user may ask anything of this one.
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) continue;
      set_timeout(peer.get(), std::chrono::seconds(2));
      if (read_line(peer.get()) != kShowRequest) continue;
      if (on_second_launch) run_guarded("single-instance", on_second_launch);
      write_all(peer.get(), kAcknowledge);
    }
  }
};

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::filesystem::path& folder,
                                                              std::function<void()> on_second_launch) {
  auto impl = std::make_unique<Impl>();
  impl->on_second_launch = std::move(on_second_launch);
  impl->dir.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!impl->dir.valid()) return fail("Der Datenordner lässt sich nicht öffnen.");
  impl->lock.reset(::openat(impl->dir.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!impl->lock.valid()) return fail("Die Sperrdatei lässt sich nicht anlegen.");

  const auto deadline = std::chrono::steady_clock::now() + kReachLimit;
  for (;;) {
    if (::flock(impl->lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) return fail("Die Sperrdatei lässt sich nicht sperren.");
    if (tell_running_instance(impl->dir.get())) return std::unique_ptr<SingleInstance>();
    if (std::chrono::steady_clock::now() >= deadline) return fail("Plappino läuft schon, antwortet aber nicht.");
    std::this_thread::sleep_for(kRetryStep);
  }

  // The lock is ours: a socket left by an earlier run is stale.
  ::unlinkat(impl->dir.get(), kSocketName, 0);
  impl->listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!impl->listener.valid()) return fail("Die Verbindung für weitere Starts lässt sich nicht öffnen.");
  const sockaddr_un addr = socket_address(impl->dir.get());
  if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl->listener.get(), 8) != 0)
    return fail("Die Verbindung für weitere Starts lässt sich nicht öffnen.");
  // Other users are turned away by the peer check as well.
  ::fchmodat(impl->dir.get(), kSocketName, 0600, 0);

  Impl* raw = impl.get();
  impl->thread = spawn_thread("single-instance", [raw] { raw->serve(); });
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() {
  ::shutdown(impl_->listener.get(), SHUT_RDWR);
  if (impl_->thread.joinable()) impl_->thread.join();
  ::unlinkat(impl_->dir.get(), kSocketName, 0);
}

}  // namespace plappino::platform
