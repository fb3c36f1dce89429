#include "shell/bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

#include "base/guarded.h"
#include "platform/loopback_peer.h"
#include "shell/bridge_http.h"
#include "shell/shell.h"

namespace plappino::shell {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kInvokePath = "/.bridge/invoke";
constexpr std::string_view kEventsPath = "/.bridge/events";
constexpr std::string_view kTokenHeader = "x-plappino-token";
// The page address carries the run's access token once; the answer turns
// it into this cookie and sends the browser on to the clean address.
constexpr std::string_view kAccessParameter = "zugang";
constexpr std::string_view kAccessCookie = "plappino_zugang";
// Headers a request may carry only once: two of them would let a reader
// that takes the first and one that takes the last disagree.
constexpr std::string_view kSingleHeaders[] = {"host",           "origin", "x-plappino-token", "cookie",
                                               "sec-fetch-site", "content-length", "transfer-encoding"};

constexpr std::size_t kMaxCommandBytes = 2 * 1024 * 1024;
// Each connection holds one thread. Pages open a few connections each;
// event streams have a smaller cap of their own, so the rest always stays
// for commands.
constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kMaxStreams = 16;
// Events that a stream could not send yet; a reader that stalls past this
// loses its stream (a reloaded page gets the last state again).
constexpr std::size_t kMaxStreamBacklog = 1024 * 1024;
// A browser sends its request as soon as it has connected; a connection
// that stays silent is let go soon, as it holds a thread.
constexpr auto kFirstByteTime = std::chrono::seconds(2);
constexpr auto kHeadTime = std::chrono::seconds(5);
constexpr auto kBodyTime = std::chrono::seconds(30);
constexpr auto kWriteTime = std::chrono::seconds(10);
// A stream that sent nothing this long gets a comment line, so a browser
// that went away is noticed and its stream ended.
constexpr auto kKeepAlive = std::chrono::seconds(15);

http::Deadline in(std::chrono::seconds time) { return http::Clock::now() + time; }

std::string random_hex(std::size_t bytes) {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned>(device()) & 0xFF;
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// What every answer carries: nothing is cached, sniffed, sent on as a
// referrer or read by a page of another origin.
Headers common_headers() {
  return {{"Cache-Control", "no-store"},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"},
          {"Cross-Origin-Resource-Policy", "same-origin"}};
}

Headers with(Headers headers, const Headers& more) {
  headers.insert(headers.end(), more.begin(), more.end());
  return headers;
}

// Puts `script` in before the page's own scripts: right after the opening
// head tag, else after the opening html tag, else at the very start.
std::string with_script(std::string page, const std::string& script, std::string_view nonce) {
  const std::string element = "<script nonce=\"" + std::string(nonce) + "\">" + script + "</script>";
  std::string lower = page;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = 0;
  for (std::string_view tag : {"<head", "<html"}) {
    const std::size_t open = lower.find(tag);
    if (open == std::string::npos) continue;
    const char after = open + tag.size() < lower.size() ? lower[open + tag.size()] : '\0';
    if (after != '>' && after != ' ' && after != '\t' && after != '\n' && after != '\r') continue;
    const std::size_t close = lower.find('>', open);
    if (close != std::string::npos) {
      at = close + 1;
      break;
    }
  }
  page.insert(at, element);
  return page;
}

struct Stream {
  explicit Stream(std::string window) : window(std::move(window)) {}
  const std::string window;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  std::size_t queued_bytes = 0;
  bool closed = false;

  void push(std::string message) {
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      queued_bytes += message.size();
      if (queued_bytes > kMaxStreamBacklog) {
        closed = true;
        queue.clear();
      } else {
        queue.push_back(std::move(message));
      }
    }
    wake.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    wake.notify_all();
  }
  // Waits for messages; none when the stream was closed. Empty after
  // `quiet` without any.
  std::optional<std::string> next(std::chrono::seconds quiet) {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, quiet, [&] { return closed || !queue.empty(); });
    if (closed) return std::nullopt;
    std::string out;
    for (; !queue.empty(); queue.pop_front()) out += queue.front();
    queued_bytes = 0;
    return out;
  }
};

std::string event_message(std::string_view event, std::string_view payload) {
  // The payload is already compact JSON, so it holds no line break.
  const std::string name =
      nlohmann::json(std::string(event)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "data: {\"event\":" + name + ",\"payload\":" + std::string(payload) + "}\n\n";
}

// A listening socket on 127.0.0.1 that no other socket can share: without
// SO_REUSEPORT no second listener, of this user or another, gets the port.
int listen_on(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Only lets a restart take a fixed port whose old connections linger;
  // a port someone listens on stays refused.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t bound_port(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace

struct Bridge::State {
  WebContent content;
  BridgeOptions options;
  PageCall call;
  WindowOfPage window_of_page;
  // Commands and event streams must show this. It travels only in the
  // fragment of the printed page address, which a browser never sends, and
  // each tab keeps it for itself; no answer of the bridge carries it.
  const std::string secret = random_hex(32);
  // Pages and assets are served only to a client that shows this (once in
  // the printed address, then as a cookie).
  const std::string access = random_hex(32);
  std::uint16_t port = 0;
  std::string host;    // "127.0.0.1:<port>"
  std::string origin;  // "http://127.0.0.1:<port>"
  std::weak_ptr<State> self;  // for answers that may come after the bridge is gone
  int listen_fd = -1;
  int wake_read = -1, wake_write = -1;  // wakes the listener to stop
  GuardedThread listener;
  std::function<void()> detach;

  std::mutex mutex;  // guards everything below
  std::condition_variable answered;
  bool stopped = false;
  std::vector<std::shared_ptr<Stream>> streams;
  std::map<std::pair<std::string, std::string>, std::string> last_payload;
  struct Served {
    std::shared_ptr<http::Connection> connection;
    GuardedThread thread;
    bool done = false;
  };
  std::map<std::uint64_t, Served> connections;
  std::uint64_t next_connection = 0;

  // ---- connections

  void listen_loop() {
    for (;;) {
      pollfd watched[2] = {{listen_fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
      const int ready = ::poll(watched, 2, 1000);
      join_finished();
      if (watched[1].revents != 0) return;
      if (ready <= 0 || (watched[0].revents & POLLIN) == 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Every user of the machine reaches this port; only the person's own
      // processes (their browser among them) may take a slot.
      if (!platform::peer_is_own_user(fd)) {
        ::close(fd);
        continue;
      }
      auto connection = std::make_shared<http::Connection>(fd);
      std::lock_guard lock(mutex);
      // Past the cap a connection is closed at once: it costs no thread.
      if (stopped || connections.size() >= kMaxConnections) continue;
      const std::uint64_t id = next_connection++;
      Served& served = connections[id];
      served.connection = connection;
      served.thread = spawn_thread("bridge-connection", [this, id, connection] {
        serve_connection(*connection);
        std::lock_guard done_lock(mutex);
        if (auto it = connections.find(id); it != connections.end()) it->second.done = true;
      });
    }
  }

  void join_finished() {
    std::vector<GuardedThread> ended;
    {
      std::lock_guard lock(mutex);
      for (auto it = connections.begin(); it != connections.end();) {
        if (!it->second.done) {
          ++it;
          continue;
        }
        ended.push_back(std::move(it->second.thread));
        it = connections.erase(it);
      }
    }
    for (auto& thread : ended) thread.join();
  }

  void serve_connection(http::Connection& connection) {
    http::Deadline deadline = in(kHeadTime);
    if (connection.await_input(in(kFirstByteTime)) != http::Connection::Outcome::ok) return;
    for (;;) {
      http::RequestHead head;
      switch (connection.read_head(deadline, head)) {
        case http::Connection::Outcome::ok: break;
        case http::Connection::Outcome::too_large:
          refuse(connection, 431, "Anfrage zu groß.");
          return;
        case http::Connection::Outcome::malformed:
          refuse(connection, 400, "Ungültige Anfrage.");
          return;
        default: return;  // gone, or the head did not arrive in time
      }
      if (!handle(connection, head)) return;
      deadline = in(kHeadTime);
    }
  }

  // Answers and tells whether the connection may stay open.
  bool answer(http::Connection& connection, const http::RequestHead& head, int status, const Headers& headers,
              std::string_view body, bool keep_alive = true) {
    keep_alive = keep_alive && head.keep_alive;
    connection.write_all(http::response(status, with(common_headers(), headers), body, keep_alive),
                         in(kWriteTime));
    return keep_alive;
  }

  // A refusal ends the connection: what may follow (a body) is not read.
  bool refuse(http::Connection& connection, int status, const std::string& text) {
    connection.write_all(http::response(status, with(common_headers(), {{"Content-Type", "application/json"}}),
                                        answer_json(false, text), false),
                         in(kWriteTime));
    connection.finish();
    return false;
  }

  // ---- guards, then routes

  bool has_access(const http::RequestHead& head, bool& by_address) const {
    const auto given = http::query_value(head.query, kAccessParameter);
    by_address = given && http::same_secret(*given, access);
    if (by_address) return true;
    const auto cookies = head.value("cookie");
    const auto cookie = cookies ? http::cookie_value(*cookies, kAccessCookie) : std::nullopt;
    return cookie && http::same_secret(*cookie, access);
  }

  bool handle(http::Connection& connection, const http::RequestHead& head) {
    for (std::string_view name : kSingleHeaders)
      if (head.count(name) > 1) return refuse(connection, 400, "Ungültige Anfrage.");
    if (head.value("host") != host) return refuse(connection, 403, "Falsche Adresse.");
    if (const auto from = head.value("origin"); from && *from != origin)
      return refuse(connection, 403, "Anfrage von fremder Seite abgelehnt.");
    // The browser's own word on who asks. Another port of 127.0.0.1 is the
    // same site, so "same-site" is a foreign page as much as "cross-site".
    if (const auto site = head.value("sec-fetch-site"); site && *site != "same-origin" && *site != "none")
      return refuse(connection, 403, "Anfrage von fremder Seite abgelehnt.");
    bool by_address = false;
    if (!has_access(head, by_address)) return refuse(connection, 403, "Kein Zugang.");

    if (head.method == "POST") {
      if (head.path == kInvokePath) return serve_command(connection, head);
      return refuse(connection, 404, "Nicht gefunden.");
    }
    if (head.method != "GET") return refuse(connection, 405, "Nur GET und POST.");
    if (head.value("content-length").value_or("0") != "0" || head.value("transfer-encoding"))
      return refuse(connection, 400, "Ungültige Anfrage.");
    if (head.path == kEventsPath) return serve_events(connection, head);
    if (by_address) {
      // The token leaves the address bar (and the history) at once.
      return answer(connection, head, 303,
                    {{"Location", head.path},
                     {"Set-Cookie", std::string(kAccessCookie) + "=" + access + "; HttpOnly; SameSite=Strict; Path=/"}},
                    "");
    }
    return serve_asset(connection, head);
  }

  // ---- pages and assets

  bool serve_asset(http::Connection& connection, const http::RequestHead& head) {
    const std::string style_nonce = random_hex(16);
    const std::string script_nonce = random_hex(16);
    std::optional<ServedAsset> asset =
        head.path == kInvokePath
            ? std::nullopt
            : shell::serve_asset(content, head.path, style_nonce, {"'nonce-" + script_nonce + "'"});
    if (!asset)
      return answer(connection, head, 404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Nicht gefunden.");
    if (is_page(head.path)) {
      const std::string window = window_of_page ? window_of_page(head.path).value_or("") : "";
      asset->bytes = with_script(std::move(asset->bytes), page_script(window), script_nonce);
    }
    // Not only pages: an image or style sheet opened on its own is held to
    // the same policy.
    const std::string policy = asset->policy.empty() ? content.policy : asset->policy;
    return answer(connection, head, 200,
                  {{"Content-Type", asset->mime}, {"Content-Security-Policy", policy}, {"X-Frame-Options", "DENY"}},
                  asset->bytes);
  }

  // ---- commands

  bool serve_command(http::Connection& connection, const http::RequestHead& head) {
    // The secret is checked before a byte of the body is read.
    const auto token = head.value(kTokenHeader);
    if (!token || !http::same_secret(*token, secret))
      return refuse(connection, 403, "Anfrage ohne gültigen Schlüssel abgelehnt.");
    if (const auto expect = head.value("expect"); expect && *expect == "100-continue")
      connection.write_all("HTTP/1.1 100 Continue\r\n\r\n", in(kWriteTime));
    std::string text;
    switch (connection.read_body(head, kMaxCommandBytes, in(kBodyTime), text)) {
      case http::Connection::Outcome::ok: break;
      case http::Connection::Outcome::too_large: return refuse(connection, 413, "Befehl zu groß.");
      case http::Connection::Outcome::malformed: return refuse(connection, 400, "Ungültiger Befehl.");
      default: return false;
    }
    const Headers json_type{{"Content-Type", "application/json"}};
    auto body = parse_strict(text);
    if (!body || !body->is_object())
      return answer(connection, head, 400, json_type, answer_json(false, "Ungültiger Befehl."));
    const auto command = get_string(*body, "command");
    const auto window = or_default(get_string(*body, "window"), std::string());
    if (!command || !window) return answer(connection, head, 400, json_type, answer_json(false, "Ungültiger Befehl."));
    auto args = std::make_shared<Json>(Json::object());
    // Moved, not copied: the value came from outside.
    if (auto it = body->find("args"); it != body->end() && !it->is_null()) *args = std::move(*it);

    struct Pending {
      bool done = false;
      CommandAnswer answer;
    };
    auto pending = std::make_shared<Pending>();
    call(*window, *command, args, [self = self, pending](CommandAnswer answer) {
      const std::shared_ptr<State> state = self.lock();
      if (!state) return;
      {
        std::lock_guard lock(state->mutex);
        if (pending->done) return;
        pending->done = true;
        pending->answer = std::move(answer);
      }
      state->answered.notify_all();
    });
    {
      std::unique_lock lock(mutex);
      answered.wait(lock, [&] { return pending->done || stopped; });
      if (!pending->done) {
        lock.unlock();
        return refuse(connection, 503, "Plappino wird beendet.");
      }
    }
    return answer(connection, head, 200, json_type, answer_json(pending->answer.ok, pending->answer.body));
  }

  // ---- events

  bool serve_events(http::Connection& connection, const http::RequestHead& head) {
    const auto token = http::query_value(head.query, "token");
    if (!token || !http::same_secret(*token, secret))
      return refuse(connection, 403, "Anfrage ohne gültigen Schlüssel abgelehnt.");
    auto stream = std::make_shared<Stream>(http::query_value(head.query, "window").value_or(""));
    stream->push("retry: 1000\n\n");
    std::optional<std::string> refusal;
    {
      std::lock_guard lock(mutex);
      if (stopped) {
        refusal = "Plappino wird beendet.";
      } else if (streams.size() >= kMaxStreams) {
        refusal = "Zu viele offene Ereignis-Verbindungen.";
      } else {
        for (const std::string& event : options.replayed_events)
          if (auto it = last_payload.find({stream->window, event}); it != last_payload.end())
            stream->push(event_message(event, it->second));
        streams.push_back(stream);
      }
    }
    if (refusal) return refuse(connection, 503, *refusal);
    bool open = connection.write_all(
        http::streaming_head(200, with(common_headers(), {{"Content-Type", "text/event-stream"}})), in(kWriteTime));
    while (open) {
      std::optional<std::string> out = stream->next(kKeepAlive);
      if (!out) break;
      if (out->empty()) *out = ": \n\n";
      open = connection.write_all(*out, in(kWriteTime));
    }
    std::lock_guard lock(mutex);
    std::erase(streams, stream);
    return false;
  }

  void deliver(const EmittedEvent& event) {
    const std::string message = event_message(event.event, event.payload);
    std::lock_guard lock(mutex);
    if (std::find(options.replayed_events.begin(), options.replayed_events.end(), event.event) !=
        options.replayed_events.end())
      last_payload[{event.window, event.event}] = event.payload;
    for (const auto& stream : streams)
      if (stream->window == event.window) stream->push(message);
  }

  void stop() {
    std::vector<std::shared_ptr<Stream>> open;
    std::vector<std::shared_ptr<http::Connection>> serving;
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      stopped = true;
      open = streams;
      for (auto& [id, served] : connections) serving.push_back(served.connection);
    }
    answered.notify_all();
    for (const auto& stream : open) stream->close();
    if (detach) detach();
    const char wake = 1;
    (void)!::write(wake_write, &wake, 1);
    if (listener.joinable()) listener.join();
    for (const auto& connection : serving) connection->interrupt();
    std::vector<GuardedThread> threads;
    {
      std::lock_guard lock(mutex);
      for (auto& [id, served] : connections) threads.push_back(std::move(served.thread));
      connections.clear();
    }
    for (auto& thread : threads)
      if (thread.joinable()) thread.join();
    for (int fd : {listen_fd, wake_read, wake_write})
      if (fd >= 0) ::close(fd);
    listen_fd = wake_read = wake_write = -1;
  }
};

Bridge::Bridge(std::shared_ptr<State> state) : state_(std::move(state)) {}

Bridge::~Bridge() { stop(); }

Result<std::unique_ptr<Bridge>> Bridge::start(WebContent content, BridgeOptions options, PageCall call,
                                              WindowOfPage window_of_page) {
  auto state = std::make_shared<State>();
  state->self = state;
  state->content = std::move(content);
  state->options = std::move(options);
  state->call = std::move(call);
  state->window_of_page = std::move(window_of_page);

  State* s = state.get();
  s->listen_fd = listen_on(s->options.port);
  int wake[2] = {-1, -1};
  if (s->listen_fd < 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    if (s->listen_fd >= 0) ::close(s->listen_fd);
    return fail("Die Fenster-Verbindung ließ sich nicht öffnen (Port " + std::to_string(s->options.port) +
                " belegt?).");
  }
  s->wake_read = wake[0];
  s->wake_write = wake[1];
  s->port = bound_port(s->listen_fd);
  s->host = "127.0.0.1:" + std::to_string(s->port);
  s->origin = "http://" + s->host;
  s->listener = spawn_thread("bridge", [s] { s->listen_loop(); });
  return std::unique_ptr<Bridge>(new Bridge(std::move(state)));
}

std::uint16_t Bridge::port() const { return state_->port; }

std::string Bridge::origin() const { return state_->origin; }

std::string Bridge::page_address(std::string_view page) const {
  return state_->origin + "/" + std::string(page) + "?" + std::string(kAccessParameter) + "=" + state_->access + "#" +
         state_->secret;
}

void Bridge::deliver(const EmittedEvent& event) { state_->deliver(event); }

void Bridge::stop() { state_->stop(); }

Result<std::unique_ptr<Bridge>> attach_bridge(Shell& shell, WebContent content, BridgeOptions options) {
  auto bridge = Bridge::start(
      std::move(content), std::move(options),
      [&shell](std::string window, std::string command, std::shared_ptr<const Json> args, AnswerSink sink) {
        shell.invoke(std::move(window), std::move(command), std::move(args), std::move(sink));
      },
      [&shell](std::string_view key) -> std::optional<std::string> {
        for (const auto& window : shell.windows())
          if ("/" + window->page() == key || window->page() == key) return window->label();
        return std::nullopt;
      });
  if (!bridge) return bridge;
  Bridge::State& state = *(*bridge)->state_;
  const std::uint64_t listener =
      shell.add_event_listener([weak = state.self](const EmittedEvent& event) {
        if (const auto alive = weak.lock()) alive->deliver(event);
      });
  state.detach = [&shell, listener] { shell.remove_event_listener(listener); };
  return bridge;
}

Result<std::optional<std::uint16_t>> bridge_port_from_environment() {
  const char* value = std::getenv("PLAPPINO_BRIDGE_PORT");
  if (value == nullptr || *value == '\0') return std::optional<std::uint16_t>();
  const std::string text(value);
  char* end = nullptr;
  const long port = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || port < 1 || port > 65535 || !std::isdigit(static_cast<unsigned char>(text[0])))
    return fail("PLAPPINO_BRIDGE_PORT muss eine Zahl von 1 bis 65535 sein.");
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(port));
}

}  // namespace plappino::shell
