#pragma once
// A stand-in for the maker's server in tests and in the local stand-in
// program: listens on 127.0.0.1, answers each method and path from a script
// or a handler, and records every request it receives.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Response;
}

namespace plappino::test {

struct FakeAnswer {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  // How long the server waits before it answers.
  std::chrono::milliseconds delay{0};
  // Sent as the Content-Encoding header; `body` is already encoded so.
  std::string content_encoding{};
  // When not empty, sent again and again after the body until the client
  // goes away or the server stops: an answer without end.
  std::string endless{};
};

// An answer with a JSON (or any) body text.
FakeAnswer json_answer(int status, std::string body);

// A page titled `title` that shows `text` and sends the browser on to
// `address` at once, as a provider's page does after the person agreed.
FakeAnswer page_sending_on(const std::string& address, std::string_view title, std::string_view text);

struct RecordedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw text after "?", as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                // empty for a multipart body
  std::vector<RecordedPart> parts; // multipart parts in the order sent

  // The first header of that name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct FakeServerOptions {
  // 0 takes a free port.
  int port = 0;
  // The host the server's own address names; it listens on 127.0.0.1 either way.
  std::string host = "127.0.0.1";
  // Off for a long-running server, which must not keep every body it got.
  bool record_requests = true;
};

class FakeServer {
 public:
  // Decides the answer from the request; for rules a script cannot express.
  using Handler = std::function<FakeAnswer(const RecordedRequest&)>;
  // Looks at every request first; an answer given here is the answer.
  using Gate = std::function<std::optional<FakeAnswer>(const RecordedRequest&)>;
  // Told of every request and its answer once the answer is decided.
  using Observer = std::function<void(const RecordedRequest&, const FakeAnswer&)>;

  // Throws when the port cannot be bound.
  explicit FakeServer(FakeServerOptions options = {});
  ~FakeServer();
  // Ends serving and waits for requests in flight; later calls do nothing.
  // Fakes whose handlers live shorter than the server call it first.
  void stop();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // "http://<host>:<port>", the base address for the client.
  std::string base() const;
  int port() const { return port_; }

  // Every request of `method` to `path` gets `answer`.
  void answer(const std::string& method, const std::string& path, FakeAnswer answer);
  // One answer per request in order; the last one repeats.
  void answer_sequence(const std::string& method, const std::string& path, std::vector<FakeAnswer> answers);
  void handle(const std::string& method, const std::string& path, Handler handler);
  // Every request of `method` whose path begins with `prefix` and has no
  // script of its own (for paths that carry an id).
  void handle_prefix(const std::string& method, const std::string& prefix, Handler handler);
  // Set both before the first request.
  void set_gate(Gate gate);
  void set_observer(Observer observer);

  // Unscripted, POST /v1/install registers "install-N" with "token-N"
  // (N counting from 1); every other unscripted request gets 404.
  int installs_registered() const;

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  std::size_t count(std::string_view method, std::string_view path) const;

 private:
  struct Script {
    std::vector<FakeAnswer> answers;
    std::size_t next = 0;
    Handler handler;
  };

  FakeAnswer serve(RecordedRequest request);
  FakeAnswer pick_answer(const RecordedRequest& request);
  void reply(httplib::Response& res, FakeAnswer answer);
  bool stopping() const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Script> scripts_;  // key "METHOD path"
  std::vector<std::pair<std::string, Handler>> prefix_handlers_;  // key "METHOD prefix"
  std::vector<RecordedRequest> requests_;
  bool record_requests_ = true;
  Gate gate_;
  Observer observer_;
  int installs_ = 0;
};

}  // namespace plappino::test
