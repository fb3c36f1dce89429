#include "shell/bridge.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "base/guarded.h"
#include "shell/shell.h"

namespace plappino::shell {

namespace {

constexpr std::string_view kInvokePath = "/.bridge/invoke";
constexpr std::string_view kEventsPath = "/.bridge/events";
constexpr std::string_view kTokenHeader = "X-Plappino-Token";
constexpr std::size_t kMaxCommandBytes = 8 * 1024 * 1024;
// A stream that sent nothing this long gets a comment line, so a browser
// that went away is noticed and its stream ended.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// Streams and waiting commands each hold one worker; pages open a few
// connections each and task commands may wait minutes for their answer.
constexpr std::size_t kWorkers = 32;
constexpr auto kIdleConnection = std::chrono::seconds(2);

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

bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return differ == 0;
}

std::string answer_json(bool ok, const std::string& body) {
  if (ok) return R"({"ok":true,"value":)" + body + "}";
  return nlohmann::ordered_json{{"ok", false}, {"error", body}}.dump(-1, ' ', false,
                                                                nlohmann::json::error_handler_t::replace);
}

void refuse(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(answer_json(false, text), "application/json");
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
  bool closed = false;

  void push(std::string message) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(message));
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
};

std::string event_message(std::string_view event, std::string_view payload) {
  // The payload is already compact JSON, so it holds no line break.
  const std::string name =
      nlohmann::json(std::string(event)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "data: {\"event\":" + name + ",\"payload\":" + std::string(payload) + "}\n\n";
}

}  // namespace

struct Bridge::State {
  WebContent content;
  BridgeOptions options;
  PageCall call;
  WindowOfPage window_of_page;
  const std::string secret = random_hex(32);
  std::uint16_t port = 0;
  std::string host;    // "127.0.0.1:<port>"
  std::string origin;  // "http://127.0.0.1:<port>"
  std::weak_ptr<State> self;  // for answers that may come after the bridge is gone
  httplib::Server server;
  GuardedThread listener;
  std::function<void()> detach;

  std::mutex mutex;  // guards everything below
  std::condition_variable answered;
  bool stopped = false;
  std::vector<std::shared_ptr<Stream>> streams;
  std::map<std::pair<std::string, std::string>, std::string> last_payload;

  // ---- guards

  std::optional<std::string> refusal(const httplib::Request& req) const {
    if (req.get_header_value("Host") != host) return "Falsche Adresse.";
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin)
      return "Anfrage von fremder Seite abgelehnt.";
    return std::nullopt;
  }

  // ---- pages and assets

  void serve_asset(const httplib::Request& req, httplib::Response& res) {
    const std::string style_nonce = random_hex(16);
    const std::string script_nonce = random_hex(16);
    std::optional<ServedAsset> asset =
        shell::serve_asset(content, req.path, style_nonce, {"'nonce-" + script_nonce + "'"});
    if (!asset) {
      res.status = 404;
      res.set_content("Nicht gefunden.", "text/plain; charset=utf-8");
      return;
    }
    if (is_page(req.path)) {
      const std::string window = window_of_page ? window_of_page(req.path).value_or("") : "";
      asset->bytes = with_script(std::move(asset->bytes), page_script(window, secret), script_nonce);
      res.set_header("Content-Security-Policy", asset->policy);
      res.set_header("X-Frame-Options", "DENY");
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(asset->bytes), asset->mime);
  }

  // ---- commands

  void serve_command(const httplib::Request& req, httplib::Response& res) {
    if (!same_secret(req.get_header_value(std::string(kTokenHeader)), secret))
      return refuse(res, 403, "Anfrage ohne gültigen Schlüssel abgelehnt.");
    auto body = parse_strict(req.body);
    if (!body || !body->is_object()) return refuse(res, 400, "Ungültiger Befehl.");
    const auto command = get_string(*body, "command");
    const auto window = or_default(get_string(*body, "window"), std::string());
    if (!command || !window) return refuse(res, 400, "Ungültiger Befehl.");
    auto args = std::make_shared<Json>(Json::object());
    if (auto value = get_value(*body, "args")) *args = **value;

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
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return pending->done || stopped; });
    if (!pending->done) return refuse(res, 503, "Plappino wird beendet.");
    res.set_content(answer_json(pending->answer.ok, pending->answer.body), "application/json");
  }

  // ---- events

  void serve_events(const httplib::Request& req, httplib::Response& res) {
    if (!same_secret(req.get_param_value("token"), secret))
      return refuse(res, 403, "Anfrage ohne gültigen Schlüssel abgelehnt.");
    auto stream = std::make_shared<Stream>(req.get_param_value("window"));
    stream->push("retry: 1000\n\n");
    {
      std::lock_guard lock(mutex);
      if (stopped) return refuse(res, 503, "Plappino wird beendet.");
      for (const std::string& event : options.replayed_events)
        if (auto it = last_payload.find({stream->window, event}); it != last_payload.end())
          stream->push(event_message(event, it->second));
      streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](std::size_t, httplib::DataSink& sink) {
          std::unique_lock lock(stream->mutex);
          stream->wake.wait_for(lock, kKeepAlive, [&] { return stream->closed || !stream->queue.empty(); });
          if (stream->closed) {
            sink.done();
            return true;
          }
          std::string out;
          while (!stream->queue.empty()) {
            out += stream->queue.front();
            stream->queue.pop_front();
          }
          lock.unlock();
          if (out.empty()) out = ": \n\n";
          return sink.is_writable() && sink.write(out.data(), out.size());
        },
        [this, stream](bool) {
          std::lock_guard lock(mutex);
          std::erase(streams, stream);
        });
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
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      stopped = true;
      open = streams;
    }
    answered.notify_all();
    for (const auto& stream : open) stream->close();
    if (detach) detach();
    server.stop();
    if (listener.joinable()) listener.join();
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
  httplib::Server& server = s->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_payload_max_length(kMaxCommandBytes);
  // Idle browser connections are let go soon, so stopping waits little.
  server.set_keep_alive_timeout(kIdleConnection.count());
  server.set_pre_routing_handler([s](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    if (auto text = s->refusal(req)) {
      refuse(res, 403, *text);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Post(std::string(kInvokePath),
              [s](const httplib::Request& req, httplib::Response& res) { s->serve_command(req, res); });
  server.Get(std::string(kEventsPath),
             [s](const httplib::Request& req, httplib::Response& res) { s->serve_events(req, res); });
  server.Get(".*", [s](const httplib::Request& req, httplib::Response& res) { s->serve_asset(req, res); });

  int port = s->options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0)
    return fail("Die Fenster-Verbindung ließ sich nicht öffnen (Port " + std::to_string(s->options.port) +
                " belegt?).");
  s->port = static_cast<std::uint16_t>(port);
  s->host = "127.0.0.1:" + std::to_string(port);
  s->origin = "http://" + s->host;
  auto listener_ended = std::make_shared<std::atomic<bool>>(false);
  s->listener = spawn_thread("bridge", [s, listener_ended] {
    s->server.listen_after_bind();
    *listener_ended = true;
  });
  // Stopping a server that has not begun listening would not end its
  // listening later, so the bridge is handed out only once it listens.
  while (!server.is_running()) {
    if (*listener_ended) {
      s->listener.join();
      return fail("Die Fenster-Verbindung ließ sich nicht öffnen.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::unique_ptr<Bridge>(new Bridge(std::move(state)));
}

std::uint16_t Bridge::port() const { return state_->port; }

std::string Bridge::origin() const { return state_->origin; }

std::string Bridge::page_address(std::string_view page) const {
  return state_->origin + "/" + std::string(page);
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
