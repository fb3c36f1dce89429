#include "server/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/unicode.h"

namespace plappino::server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeadLimit = 8'192;
constexpr std::size_t kReadSize = 1'024;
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

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads the request head: until its empty line, 8,192 bytes or more, the
// connection's deadline, the peer's end or a failed read. Every read waits
// at most until the deadline, so a silent client cannot hold the server.
std::string read_head(int fd, Clock::time_point deadline) {
  std::string buffer;
  std::array<char, kReadSize> chunk{};
  while (buffer.find("\r\n\r\n") == std::string::npos && buffer.size() < kHeadLimit) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return buffer;
}

// The query of a GET of the provider's callback path carrying `state`, or
// none for anything else.
std::optional<std::string> callback_query(std::string_view head, const std::string& state,
                                          SignInProvider provider) {
  const std::string text = to_utf8(to_u32(head));
  const std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  const auto first_space = line.find(' ');
  if (first_space == std::string_view::npos || line.substr(0, first_space) != "GET") return std::nullopt;
  std::string_view target = line.substr(first_space + 1);
  target = target.substr(0, target.find(' '));
  const auto mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  if (path != callback_path(provider) || query_value(query, "state") != std::optional<std::string_view>(state))
    return std::nullopt;
  return std::string(query);
}

CallbackOutcome serve_callback(int fd, std::string_view query, SignInProvider provider, std::string_view brand_css) {
  const auto grant = query_value(query, "grant");
  if (plain_word(grant, 20, 128)) {
    send_all(fd, answer_page("Fast fertig", "Du kannst dieses Fenster schließen und zurück zu Plappino gehen.",
                             brand_css));
    return Grant{std::string(*grant)};
  }
  const auto word = query_value(query, "fehler");
  const std::string name(display_name(provider));
  send_all(fd, answer_page("Nicht angemeldet",
                           "Die Anmeldung mit " + name +
                               " hat nicht geklappt. Du kannst dieses Fenster schließen; in Plappino steht, wie es "
                               "weitergeht.",
                           brand_css));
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

Listener::Listener(Listener&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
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

  // The deadline is looked at on every turn, also right after a connection
  // was served, so a program that keeps connecting cannot hold the wait.
  while (true) {
    const auto now = Clock::now();
    if (now >= deadline) return Failed{std::string(kSignInTooLongText)};
    const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // A peer that gave up before it was accepted is no fault of the listener.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Failed{std::string(kSignInNotFinishedText)};
      std::this_thread::sleep_for(std::min<Clock::duration>(limits.poll, deadline - now));
      continue;
    }
    if (const int f = ::fcntl(connection, F_GETFL); f >= 0) (void)::fcntl(connection, F_SETFL, f & ~O_NONBLOCK);
    const auto receive_limit = std::chrono::duration_cast<std::chrono::microseconds>(limits.connection);
    timeval timeout{static_cast<time_t>(receive_limit.count() / 1'000'000),
                    static_cast<suseconds_t>(receive_limit.count() % 1'000'000)};
    (void)::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    const std::string head = read_head(connection, Clock::now() + limits.connection);
    const auto query = callback_query(head, state, provider);
    if (!query) {
      send_all(connection, kNotFound);
      close_connection(connection);
      continue;
    }
    CallbackOutcome outcome = serve_callback(connection, *query, provider, brand_css);
    close_connection(connection);
    return outcome;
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
