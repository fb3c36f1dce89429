/*
 * Runs an HTTP server on a thread of its own and sends each request through one path: it is copied
 * into a `RecordedRequest`, recorded, offered to the gate, answered by `pick_answer` if the gate
 * gives nothing, shown to the observer, delayed and written out. Scripts, callbacks and records
 * share one mutex, which is released before a callback runs, so callbacks may call back into the
 * server. The constructor returns once the server is running, and `stop` ends delays and endless
 * answers before it joins the thread.
 */
#include "support/fake_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include <httplib.h>
#include <sys/socket.h>

namespace plappino::test {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // Texts of different length are unequal. The casts are needed because `tolower` is undefined for
  // negative `char` values.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The method leads the key, as in "POST /v1/install", so one comparison covers method and path,
// for prefixes too.
std::string script_key(std::string_view method, std::string_view path) {
  return std::string(method) + " " + std::string(path);
}

// A proxy from the environment must not stand between a client and the fake server.
void bypass_proxy_for(const std::string& host) {
  const char* current = std::getenv("no_proxy");
  std::string list = current ? current : "";
  if (list.find(host) != std::string::npos) return;
  setenv("no_proxy", (list.empty() ? host : list + "," + host).c_str(), 1);
}

RecordedRequest record_head(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  // Cut from the raw target so that escapes stay as sent: "/a?x=%20" gives "x=%20". Without a "?"
  // the query stays empty.
  if (const auto mark = req.target.find('?'); mark != std::string::npos) r.query = req.target.substr(mark + 1);
  for (const auto& [name, value] : req.headers) r.headers.emplace_back(name, value);
  return r;
}

}  // namespace

FakeAnswer json_answer(int status, std::string body) {
  return FakeAnswer{.status = status, .body = std::move(body)};
}

FakeAnswer page_sending_on(const std::string& address, std::string_view title, std::string_view text) {
  FakeAnswer page;
  page.content_type = "text/html; charset=utf-8";
  page.body = "<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0;url=" + address + "\"><title>" +
              std::string(title) + "</title></head><body>" + std::string(text) + "</body></html>";
  return page;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (same_ignoring_case(n, name)) return v;
  return std::nullopt;
}

FakeServer::FakeServer(FakeServerOptions options)
    : server_(std::make_unique<httplib::Server>()), host_(options.host), record_requests_(options.record_requests) {
  bypass_proxy_for(host_);
  auto plain = [this](const httplib::Request& req, httplib::Response& res) { reply(res, serve(record_head(req))); };
  auto with_content = [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& read) {
    RecordedRequest r = record_head(req);
    if (req.is_multipart_form_data()) {
      // The first callback opens a part and the second gets its content in pieces, so `back()` is
      // the part being read and the data must be appended, not assigned.
      read(
          [&](const httplib::MultipartFormData& part) {
            r.parts.push_back({part.name, part.filename, part.content_type, {}});
            return true;
          },
          [&](const char* data, size_t size) {
            r.parts.back().content.append(data, size);
            return true;
          });
    } else {
      read([&](const char* data, size_t size) {
        r.body.append(data, size);
        return true;
      });
    }
    reply(res, serve(std::move(r)));
  };
  // One pattern takes every path, so the choice is left to `pick_answer` and scripts can be added
  // or replaced while the server runs.
  const std::string any = ".*";
  server_->Get(any, plain);
  server_->Post(any, with_content);
  server_->Put(any, with_content);
  server_->Delete(any, with_content);

  // The library's default shares the port with any later listener
  // (SO_REUSEPORT), which would split a fixed port's requests between two
  // servers; SO_REUSEADDR alone only lets a restart take it back at once.
  server_->set_socket_options([](int socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A failed bind leaves `port_` at 0 or gives a negative number, and the check below catches
  // both.
  if (options.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", options.port)) {
    port_ = options.port;
  }
  if (port_ <= 0) throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
  // The port is bound before the thread starts, so `port_` is final and `base` can be used as soon
  // as the constructor returns.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // `stop` does nothing to a server that is not running yet, which would
  // leave the destructor waiting for ever.
  while (!server_->is_running()) std::this_thread::yield();
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::stop() {
  {
    std::scoped_lock lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // Wakes requests that wait out a delay in `serve`; the join would otherwise last as long as the
  // longest delay. The mutex is already released, because requests in flight need it to finish.
  stopping_cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string FakeServer::base() const { return "http://" + host_ + ":" + std::to_string(port_); }

void FakeServer::answer(const std::string& method, const std::string& path, FakeAnswer answer) {
  answer_sequence(method, path, {std::move(answer)});
}

void FakeServer::answer_sequence(const std::string& method, const std::string& path,
                                 std::vector<FakeAnswer> answers) {
  std::scoped_lock lock(mutex_);
  // Replaces whatever was set for this key, a handler included, and starts counting from the first
  // answer again.
  scripts_[script_key(method, path)] = Script{std::move(answers), 0, nullptr};
}

void FakeServer::handle(const std::string& method, const std::string& path, Handler handler) {
  std::scoped_lock lock(mutex_);
  scripts_[script_key(method, path)] = Script{{}, 0, std::move(handler)};
}

void FakeServer::handle_prefix(const std::string& method, const std::string& prefix, Handler handler) {
  std::scoped_lock lock(mutex_);
  // Prefixes are searched in the order they were added and the first match wins, so a later,
  // longer prefix does not override an earlier, shorter one.
  prefix_handlers_.emplace_back(script_key(method, prefix), std::move(handler));
}

void FakeServer::set_gate(Gate gate) {
  std::scoped_lock lock(mutex_);
  gate_ = std::move(gate);
}

void FakeServer::set_observer(Observer observer) {
  std::scoped_lock lock(mutex_);
  observer_ = std::move(observer);
}

int FakeServer::installs_registered() const {
  std::scoped_lock lock(mutex_);
  return installs_;
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::scoped_lock lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeServer::requests_to(std::string_view method, std::string_view path) const {
  std::scoped_lock lock(mutex_);
  std::vector<RecordedRequest> out;
  // The path is compared without its query, which is recorded apart. With recording off nothing is
  // found and `count` gives 0.
  for (const auto& r : requests_)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

std::size_t FakeServer::count(std::string_view method, std::string_view path) const {
  return requests_to(method, path).size();
}

FakeAnswer FakeServer::pick_answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::scoped_lock lock(mutex_);
    auto it = scripts_.find(script_key(request.method, request.path));
    if (it != scripts_.end()) {
      Script& script = it->second;
      if (!script.handler) {
        // Two answers are given as index 0, 1, 1 and so on. The list must not be empty: `size() -
        // 1` would wrap and `at` would throw.
        const FakeAnswer& a = script.answers.at(std::min(script.next, script.answers.size() - 1));
        ++script.next;
        return a;
      }
      // Copied, so the call below still has a valid handler if another thread replaces the script
      // meanwhile.
      handler = script.handler;
    } else if (auto prefix = std::ranges::find_if(prefix_handlers_,
                                                  [key = script_key(request.method, request.path)](const auto& p) {
                                                    return key.starts_with(p.first);
                                                  });
               prefix != prefix_handlers_.end()) {
      handler = prefix->second;
    } else if (request.method == "POST" && request.path == "/v1/install") {
      // The number grows before use, so the first registration gets "install-1" and "token-1".
      // Registrations answered by a script, handler or gate are not counted.
      const std::string n = std::to_string(++installs_);
      return json_answer(200, R"({"installId":"install-)" + n + R"(","token":"token-)" + n + R"("})");
    } else {
      return json_answer(404, "");
    }
  }
  // Outside the lock, so a handler may look at the recorded requests.
  return handler(request);
}

FakeAnswer FakeServer::serve(RecordedRequest request) {
  Gate gate;
  Observer observer;
  {
    std::scoped_lock lock(mutex_);
    // Recorded before any callback runs, so gate, handler and observer already find this request
    // in `requests`.
    if (record_requests_) requests_.push_back(request);
    gate = gate_;
    observer = observer_;
  }
  std::optional<FakeAnswer> gated = gate ? gate(request) : std::nullopt;
  // A gated request skips `pick_answer`, so a sequence does not move on.
  FakeAnswer a = gated ? std::move(*gated) : pick_answer(request);
  if (observer) observer(request, a);
  if (a.delay.count() > 0) {
    // Ends early when the server shuts down, so a test never waits it out.
    std::unique_lock lock(mutex_);
    // Waiting releases the mutex, so other requests go on. The condition also covers a stop that
    // came before the wait began.
    stopping_cv_.wait_for(lock, a.delay, [this] { return stopping_; });
  }
  return a;
}

void FakeServer::reply(httplib::Response& res, FakeAnswer answer) {
  res.status = answer.status;
  if (!answer.content_encoding.empty()) res.set_header("Content-Encoding", answer.content_encoding);
  if (answer.endless.empty()) {
    res.set_content(answer.body, answer.content_type.c_str());
    return;
  }
  res.set_chunked_content_provider(
      answer.content_type, [this, first = std::move(answer.body), piece = std::move(answer.endless)](
                               std::size_t offset, httplib::DataSink& sink) {
        // `offset` counts the bytes already sent, so the body goes out once, in the first round,
        // and later rounds send the piece alone. Returning false ends the answer, which lets
        // `stop` finish.
        if (offset == 0 && !first.empty() && !sink.write(first.data(), first.size())) return false;
        return !stopping() && sink.write(piece.data(), piece.size());
      });
}

bool FakeServer::stopping() const {
  std::scoped_lock lock(mutex_);
  return stopping_;
}

}  // namespace plappino::test
