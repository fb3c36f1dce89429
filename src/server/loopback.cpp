#include "server/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "platform/loopback_peer.h"

namespace plappino::server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeadLimit = 8'192;
constexpr std::size_t kReadSize = 1'024;
// Connections whose request is read at once. Past it the one waiting
// longest makes room: idle connections never keep the real one out.
constexpr std::size_t kMaxArriving = 64;
constexpr auto kSendTime = std::chrono::seconds(5);
constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kPageRules =
    ":root{color-scheme:light dark}body{font:16px/1.5 -apple-system,system-ui,sans-serif;"
    "background:var(--ground);color:var(--text);display:flex;min-height:100vh;align-items:center;"
    "justify-content:center;margin:0}main{background:var(--surface);border:1px solid var(--line);"
    "border-radius:20px;padding:32px;max-width:420px;margin:16px}";

struct Prefixes {
  std::mutex mutex;
  std::string google = "https://accounts.google.com/";
  std::string microsoft = "https://login.microsoftonline.com/";
};

Prefixes& prefixes() {
  static Prefixes& slot = *new Prefixes;
  return slot;
}

// Letters, digits, "-" and "_" only, between `min` and `max` bytes.
bool plain_word(std::optional<std::string_view> text, std::size_t min, std::size_t max) {
  if (!text || text->size() < min || text->size() > max) return false;
  for (char c : *text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

// Sends on a non-blocking connection, waiting for room until `deadline`.
void send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left <= 0) return;
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, static_cast<int>(std::min<long long>(left, 60'000))) < 0 && errno != EINTR) return;
  }
}

// One accepted connection whose request head is still arriving: it is read
// until its empty line, 8,192 bytes or more, its deadline, the peer's end
// or a failed read, whichever comes first.
struct Arriving {
  int fd = -1;
  Clock::time_point until;
  std::string head;
  bool ended = false;  // the peer closed, or a read failed

  bool complete() const {
    return ended || head.size() >= kHeadLimit || head.find("\r\n\r\n") != std::string::npos;
  }
  // Takes what has arrived, at most 1,024 bytes a read, without waiting.
  void read_arrived() {
    std::array<char, kReadSize> chunk{};
    while (!complete()) {
      const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (got > 0) {
        head.append(chunk.data(), static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      ended = true;
    }
  }
};

// What a request head says that the callback server looks at.
struct Request {
  std::string head;  // decoded as UTF-8
  std::string_view method;
  std::string_view path;
  std::string_view query;

  explicit Request(std::string_view raw) : head(to_utf8(to_u32(raw))) {
    const std::string_view line = std::string_view(head).substr(0, head.find('\n'));
    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) return;
    method = line.substr(0, first_space);
    std::string_view target = line.substr(first_space + 1);
    target = target.substr(0, target.find(' '));
    const auto mark = target.find('?');
    path = target.substr(0, mark);
    query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  }

  // The value of the header `name` (given in lower case), without the white
  // space around it.
  std::optional<std::string_view> header(std::string_view name) const {
    std::string_view rest = std::string_view(head).substr(0, head.find("\r\n\r\n"));
    rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));
    while (!rest.empty()) {
      std::string_view line = rest.substr(0, rest.find('\n'));
      rest.remove_prefix(std::min(rest.size(), line.size() + 1));
      const auto colon = line.find(':');
      if (colon == std::string_view::npos || colon != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < colon && same; ++i)
        same = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == name[i];
      if (!same) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.remove_suffix(1);
      return value;
    }
    return std::nullopt;
  }

  // A browser's top-level navigation, as far as it tells (older browsers
  // send none of these headers).
  bool opens_a_document() const {
    const auto mode = header("sec-fetch-mode");
    const auto dest = header("sec-fetch-dest");
    return (!mode || *mode == "navigate") && (!dest || *dest == "document");
  }
  // Where the request was started, as far as the browser tells: "none" is
  // the person or the desktop, "cross-site" a page elsewhere (the
  // provider's), "same-site" a page on some port of this machine.
  std::optional<std::string_view> fetch_site() const { return header("sec-fetch-site"); }
};

// A GET of the provider's callback path carrying `state`, as the browser's
// own navigation from the provider's side.
bool is_callback(const Request& request, const std::string& state, SignInProvider provider) {
  if (request.method != "GET" || request.path != callback_path(provider) ||
      query_value(request.query, "state") != std::optional<std::string_view>(state))
    return false;
  const auto site = request.fetch_site();
  return request.opens_a_document() && site != "same-site" && site != "same-origin";
}

// A GET of the one-time forward path that the person's desktop opened.
bool is_forward(const Request& request, const std::string& forward_path) {
  if (forward_path.empty() || request.method != "GET" || request.path != forward_path) return false;
  const auto site = request.fetch_site();
  return request.opens_a_document() && (!site || *site == "none");
}

std::string forward_answer(std::string_view target) {
  std::string answer = "HTTP/1.1 303 See Other\r\nLocation: ";
  answer.append(target);
  answer.append("\r\nContent-Length: 0\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                "Connection: close\r\n\r\n");
  return answer;
}

CallbackOutcome serve_callback(int fd, std::string_view query, SignInProvider provider, std::string_view brand_css) {
  const auto grant = query_value(query, "grant");
  const auto until = Clock::now() + kSendTime;
  if (plain_word(grant, 20, 128)) {
    send_all(fd,
             answer_page("Fast fertig", "Du kannst dieses Fenster schließen und zurück zu Plappino gehen.", brand_css),
             until);
    return Grant{std::string(*grant)};
  }
  const auto word = query_value(query, "fehler");
  const std::string name(display_name(provider));
  send_all(fd,
           answer_page("Nicht angemeldet",
                       "Die Anmeldung mit " + name +
                           " hat nicht geklappt. Du kannst dieses Fenster schließen; in Plappino steht, wie es "
                           "weitergeht.",
                       brand_css),
           until);
  return ErrorWord{plain_word(word, 1, 32) ? std::string(*word) : std::string(lower_name(provider))};
}

// Closing a socket with unread input resets the connection, and the browser
// may then lose the answer: what has arrived is read away first, without
// waiting for more.
void close_connection(int fd) {
  ::shutdown(fd, SHUT_WR);
  std::array<char, kReadSize> sink{};
  while (::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
  }
  ::close(fd);
}

// The connections being read; whatever is still open when the wait ends
// is closed with it.
class ArrivingSet {
 public:
  ArrivingSet() = default;
  ArrivingSet(const ArrivingSet&) = delete;
  ArrivingSet& operator=(const ArrivingSet&) = delete;
  ~ArrivingSet() {
    for (const Arriving& connection : list) ::close(connection.fd);
  }
  std::list<Arriving> list;  // oldest first
};

// Refuses a connection: a 404, and it is closed.
void refuse(int fd) {
  send_all(fd, kNotFound, Clock::now() + kSendTime);
  close_connection(fd);
}

}  // namespace

std::string_view display_name(SignInProvider provider) {
  return provider == SignInProvider::Google ? "Google" : "Microsoft";
}
std::string_view lower_name(SignInProvider provider) {
  return provider == SignInProvider::Google ? "google" : "microsoft";
}
std::string_view callback_path(SignInProvider provider) {
  return provider == SignInProvider::Google ? "/voxhafen-google" : "/voxhafen-microsoft";
}

std::string sign_in_prefix(SignInProvider provider) {
  auto& slot = prefixes();
  std::scoped_lock lock(slot.mutex);
  return provider == SignInProvider::Google ? slot.google : slot.microsoft;
}

void set_sign_in_prefix(SignInProvider provider, std::string prefix) {
  auto& slot = prefixes();
  std::scoped_lock lock(slot.mutex);
  (provider == SignInProvider::Google ? slot.google : slot.microsoft) = std::move(prefix);
}

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      port_(other.port_),
      forward_path_(std::move(other.forward_path_)),
      forward_target_(std::move(other.forward_target_)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
    forward_path_ = std::move(other.forward_path_);
    forward_target_ = std::move(other.forward_target_);
  }
  return *this;
}

Result<std::string> Listener::forward_once(std::string target) {
  // It becomes a header line of the answer.
  const bool plain = !target.empty() && std::all_of(target.begin(), target.end(), [](char c) { return c > ' ' && c < 0x7f; });
  auto token = new_state_token();
  if (!plain || !token) return fail(std::string(kSignInStartFailedText));
  forward_path_ = "/" + *token;
  forward_target_ = std::move(target);
  return "http://127.0.0.1:" + std::to_string(port_) + forward_path_;
}

Listener::~Listener() { close(); }

void Listener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Listener> bind_loopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::string(kSignInStartFailedText));
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return fail(std::string(kSignInStartFailedText));
  }
  return Listener(fd, ntohs(address.sin_port));
}

Result<std::string> new_state_token() {
  std::array<unsigned char, 16> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0) return fail(std::string(kSignInStartFailedText));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kDigits[b >> 4]);
    token.push_back(kDigits[b & 0x0f]);
  }
  return token;
}

CallbackOutcome wait_for_callback(Listener listener, const std::string& state, SignInProvider provider,
                                  std::string_view brand_css, CallbackLimits limits) {
  const int fd = listener.fd();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Failed{std::strerror(errno)};
  const auto deadline = Clock::now() + limits.total;
  std::string forward_path = listener.forward_path();  // cleared once used

  // Every connection is read as its bytes come, none waits for another: a
  // crowd of silent ones cannot hold back the browser's. The deadline is
  // looked at on every turn, so a program that keeps connecting cannot
  // hold the wait either.
  ArrivingSet arriving;
  while (true) {
    for (auto it = arriving.list.begin(); it != arriving.list.end();) {
      if (!it->complete() && Clock::now() < it->until) {
        ++it;
        continue;
      }
      const Request request(it->head);
      if (is_callback(request, state, provider)) {
        CallbackOutcome outcome = serve_callback(it->fd, request.query, provider, brand_css);
        close_connection(it->fd);
        arriving.list.erase(it);
        return outcome;
      }
      if (is_forward(request, forward_path)) {
        forward_path.clear();
        send_all(it->fd, forward_answer(listener.forward_target()), Clock::now() + kSendTime);
        close_connection(it->fd);
      } else {
        refuse(it->fd);
      }
      it = arriving.list.erase(it);
    }
    const auto now = Clock::now();
    if (now >= deadline) return Failed{std::string(kSignInTooLongText)};

    std::vector<pollfd> watched{{fd, POLLIN, 0}};
    auto wake = deadline;
    for (const Arriving& connection : arriving.list) {
      watched.push_back({connection.fd, POLLIN, 0});
      wake = std::min(wake, connection.until);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    if (::poll(watched.data(), watched.size(), static_cast<int>(std::clamp<long long>(wait, 0, 60'000))) < 0) {
      if (errno == EINTR) continue;
      return Failed{std::string(kSignInNotFinishedText)};
    }
    std::size_t at = 1;
    for (Arriving& connection : arriving.list)
      if (watched[at++].revents != 0) connection.read_arrived();
    if (watched[0].revents == 0) continue;

    for (std::size_t taken = 0; taken < kMaxArriving; ++taken) {
      const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection < 0) {
        // A peer that gave up before it was accepted is no fault of the listener.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return Failed{std::string(kSignInNotFinishedText)};
      }
      // The browser runs as the person. Another user of the machine may
      // know the state token (it is in the opened address), but cannot
      // deliver a grant of his own.
      if (!platform::peer_is_own_user(connection)) {
        ::close(connection);
        continue;
      }
      if (arriving.list.size() >= kMaxArriving) {
        refuse(arriving.list.front().fd);
        arriving.list.pop_front();
      }
      Arriving& fresh = arriving.list.emplace_back();
      fresh.fd = connection;
      fresh.until = Clock::now() + limits.connection;
      fresh.read_arrived();
    }
  }
}

std::string sign_in_error_text(SignInProvider provider, std::string_view word) {
  const std::string name(display_name(provider));
  if (word == "kalender")
    return "Ohne Zugriff auf den Kalender geht es nicht. Bitte nochmal verbinden und den Kalender erlauben.";
  if (word == "unbestaetigt")
    return "Deine E-Mail-Adresse ist bei " + name + " nicht bestätigt. Melde dich mit dem Code per E-Mail an.";
  if (word == "abgebrochen") return "Anmeldung mit " + name + " abgebrochen.";
  return "Die Anmeldung mit " + name + " hat nicht geklappt. Bitte nochmal.";
}

std::string answer_page(std::string_view title, std::string_view text, std::string_view brand_css) {
  std::string body = "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>";
  body.append(title).append("</title><style>").append(brand_css).append(kPageRules);
  body.append("</style></head><body><main><h1>").append(title).append("</h1><p>").append(text);
  body.append("</p></main></body></html>");
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  response.append(std::to_string(body.size()));
  response.append("\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n");
  return response + body;
}

std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  while (true) {
    const auto end = query.find('&');
    const std::string_view piece = query.substr(0, end);
    const auto equals = piece.find('=');
    if (equals != std::string_view::npos && piece.substr(0, equals) == key) return piece.substr(equals + 1);
    if (end == std::string_view::npos) return std::nullopt;
    query.remove_prefix(end + 1);
  }
}

}  // namespace plappino::server
