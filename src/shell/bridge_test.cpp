/*
 * Drives the HTTP bridge over real loopback sockets, so that malformed, oversized and stalled
 * requests reach it byte for byte. The fixture starts a bridge with a small page and a command
 * handler, follows the printed address once to obtain the cookie and the secret, and builds later
 * requests from them. Raw text goes out through send_bytes and comes back through ReplyReader as
 * status, head and body. The handler counts its calls, which lets a test show that a refusal came
 * before any command ran. The last two tests need no running bridge and check the page script's
 * escaping and the port setting.
 */
#include "shell/bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/other_user_client.h"
#include "shell/shell.h"

namespace plappino::shell {
namespace {

// The page brings a script of its own so that a test can check that the injected one stands before
// it. Paths other than these two give nullopt, which a client sees as 404.
WebContent test_content() {
  WebContent content;
  content.lookup = [](std::string_view key) -> std::optional<PageAsset> {
    if (key == "/index.html")
      return PageAsset{"<!doctype html><html><head><title>t</title></head><body><script src=\"app.js\"></script></body></html>",
                       "text/html; charset=utf-8"};
    if (key == "/app.js") return PageAsset{"window.ready = true;", "text/javascript; charset=utf-8"};
    return std::nullopt;
  };
  // Tests compare against this wording: assets must carry it unchanged, pages with a nonce added
  // to script-src.
  content.policy = "default-src 'self'; script-src 'self'; connect-src 'self'";
  return content;
}

// ---- a plain client that sends exactly the bytes a test gives it

int connect_to(std::uint16_t port) {
  // The caller owns the returned descriptor and must close it; -1 means that no connection was
  // made and nothing is left open.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Ten seconds for a blocking receive or send, so that a server which stays silent makes the call
  // fail instead of hanging the whole test run.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends what it can; a server that closes early is no failure here.
void send_bytes(int fd, std::string_view bytes) {
  // One send may take only part of the bytes, so the loop drops what went out and offers the rest.
  // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the test
  // process.
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One parsed answer. The head holds the status line and the header lines without the blank line
// that ends them.
struct Reply {
  int status = 0;  // 0: no answer before the connection ended
  std::string head;
  std::string body;

  // The leading line break ties the match to the start of a header line, so neither the status
  // line nor a value can match. Case is ignored, the first match wins, and a missing header gives
  // the same empty text as an empty one. The name goes into the pattern unescaped.
  std::string header(std::string_view name) const {
    const std::regex line("\r\n" + std::string(name) + ": ([^\r]*)", std::regex::icase);
    std::smatch found;
    return std::regex_search(head, found, line) ? found[1].str() : "";
  }
  std::size_t count(std::string_view name) const {
    const std::regex line("\r\n" + std::string(name) + ":", std::regex::icase);
    return static_cast<std::size_t>(std::distance(std::sregex_iterator(head.begin(), head.end(), line), {}));
  }
};

// Reads answers (each with its Content-Length body) from one connection;
// bytes of the next answer stay for the next call.
class ReplyReader {
 public:
  explicit ReplyReader(int fd) : fd_(fd) {}
  // Receives until the blank line after the head is there, then until the body is complete. If the
  // connection ends before the head does, the reply keeps status 0.
  Reply next() {
    Reply reply;
    std::size_t head_end;
    while ((head_end = data_.find("\r\n\r\n")) == std::string::npos)
      if (!more()) return reply;
    reply.head = data_.substr(0, head_end);
    // The code follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 303 See Other" gives 303.
    reply.status = std::atoi(reply.head.substr(9, 3).c_str());
    data_.erase(0, head_end + 4);
    // Without a Content-Length the text is empty and the length 0, so such an answer is returned
    // right after its head. The event stream test needs this, as a stream has no end to wait for.
    const std::size_t length = std::strtoul(reply.header("Content-Length").c_str(), nullptr, 10);
    while (data_.size() < length && more()) {
    }
    // If the connection ended early there are fewer bytes than announced; substr then takes what
    // is there, and the shortened body fails the test's comparison.
    reply.body = data_.substr(0, length);
    data_.erase(0, reply.body.size());
    return reply;
  }

 private:
  // False covers the end of the connection, a reset and the receive timeout alike; the caller then
  // works with the bytes it has.
  bool more() {
    char piece[4096];
    const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
    if (n <= 0) return false;
    data_.append(piece, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string data_;
};

// The reader is a temporary, so bytes received beyond the first answer are lost. Use one
// ReplyReader for a connection that carries several answers.
Reply read_reply(int fd) { return ReplyReader(fd).next(); }

// A failed connect gives an empty Reply with status 0, which then fails the test's check of the
// status.
Reply round_trip(std::uint16_t port, std::string_view request) {
  const int fd = connect_to(port);
  if (fd < 0) return {};
  send_bytes(fd, request);
  Reply reply = read_reply(fd);
  ::close(fd);
  return reply;
}

// Whether the server ended the connection (read gives end or a reset).
bool ended_by_server(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, 0) <= 0;
}

// The bridge runs inside the test process, so this process's own resident size includes what the
// bridge holds. The kernel gives the value in kB: "VmRSS: 2048 kB" becomes 2048 * 1024 = 2097152.
// Without such a line the result is 0.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::strtoul(line.c_str() + 6, nullptr, 10) * 1024;
  return 0;
}

// GoogleTest builds a new fixture for each test, so every test has its own bridge, port, secrets
// and a call count that starts at 0.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Bridge::start(
        test_content(), BridgeOptions{},
        [this](std::string window, std::string command, std::shared_ptr<const Json> args, AnswerSink sink) {
          ++calls_;
          last_window_ = window;
          if (command == "fail") return sink(CommandAnswer{false, "Konnte nicht speichern."});
          // Keeps the sink and returns without answering, so the HTTP call stays open. The
          // notification tells the waiting test that the command has arrived.
          if (command == "later") {
            std::lock_guard lock(later_mutex_);
            later_ = std::move(sink);
            later_cv_.notify_all();
            return;
          }
          // Any other command name is answered with its own arguments, which shows that they came
          // through parsing and writing unchanged.
          sink(CommandAnswer{true, write_compact(*args)});
        },
        [](std::string_view key) -> std::optional<std::string> {
          // The name returned for a page path appears in that page's injected script as
          // "window":"main".
          if (key == "/index.html") return "main";
          return std::nullopt;
        });
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a null
    // bridge_.
    ASSERT_TRUE(started) << started.error();
    bridge_ = std::move(*started);
    port_ = bridge_->port();
    host_ = "127.0.0.1:" + std::to_string(port_);

    // The printed address gives the cookie and sends on to the clean
    // address; its fragment, which a browser keeps to itself, is the secret.
    const std::string address = bridge_->page_address("index.html");
    token_ = address.substr(address.find('#') + 1);
    const std::string target = address.substr(address.find('/', 7), address.find('#') - address.find('/', 7));
    const Reply entry = round_trip(port_, "GET " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    ASSERT_EQ(entry.status, 303) << entry.head;
    EXPECT_EQ(entry.header("Location"), "/index.html");
    std::smatch cookie;
    // The match results point into this string, so it has to be a named variable that outlives
    // them.
    const std::string set_cookie = entry.header("Set-Cookie");
    ASSERT_TRUE(std::regex_match(set_cookie, cookie,
                                 std::regex("(plappino_zugang=[0-9a-f]{64}); HttpOnly; SameSite=Strict; Path=/")))
        << set_cookie;
    // Group 1 is name and value without the attributes, which is what a browser sends back in its
    // Cookie header.
    cookie_ = cookie[1];
    access_ = target.substr(target.find('=') + 1);
    page_ = get("/index.html");
  }

  // A request as a served page makes it: its host, its cookie, `extra`.
  std::string request(std::string_view method, std::string_view path, std::string_view extra = "",
                      std::string_view body = "") const {
    // `extra` must consist of whole header lines, each with its own line break, because the blank
    // line that ends the head follows directly.
    std::string text = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + host_ +
                       "\r\nCookie: " + cookie_ + "\r\n" + std::string(extra);
    // A POST gets a Content-Length even when its body is empty. The case "length and chunks at
    // once" relies on this line and only adds the Transfer-Encoding.
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + std::string(body);
  }
  Reply get(std::string_view path, std::string_view extra = "") const {
    return round_trip(port_, request("GET", path, extra));
  }
  Reply invoke(std::string_view body, std::string_view extra = "") const {
    return round_trip(port_, request("POST", "/.bridge/invoke", "X-Plappino-Token: " + token_ + "\r\n" + std::string(extra), body));
  }
  // Adds one to calls_ each time it runs, which a test that checks the count afterwards has to
  // include.
  void expect_commands_still_answer() const {
    const Reply echo = invoke(R"({"command":"echo","args":{"n":1}})");
    EXPECT_EQ(echo.status, 200);
    EXPECT_EQ(echo.body, R"({"ok":true,"value":{"n":1}})");
  }

  std::unique_ptr<Bridge> bridge_;
  std::uint16_t port_ = 0;
  std::string host_;
  std::string cookie_;
  std::string access_;
  std::string token_;
  Reply page_;
  // Raised on entry to the handler, before the command name is looked at, so 0 proves that no
  // command of any name got through.
  std::atomic<int> calls_ = 0;
  std::mutex later_mutex_;
  std::condition_variable later_cv_;
  // Written by the handler under later_mutex_; a test waits on later_cv_ until it is set.
  AnswerSink later_;
  std::string last_window_;
};

TEST_F(BridgeTest, ServesThePageWithItsScriptFirstUnderThePolicy) {
  EXPECT_EQ(page_.status, 200);
  EXPECT_EQ(bridge_->page_address("index.html"), "http://" + host_ + "/index.html?zugang=" + access_ + "#" + token_);
  EXPECT_TRUE(std::regex_match(token_, std::regex("[0-9a-f]{64}"))) << token_;
  EXPECT_NE(token_, access_);
  const std::string& body = page_.body;
  // Searching for both tags as one text proves that nothing stands between the opening head tag
  // and the injected script.
  const auto injected = body.find("<head><script nonce=\"");
  ASSERT_NE(injected, std::string::npos) << body;
  EXPECT_LT(injected, body.find("app.js"));
  EXPECT_NE(body.find("\"window\":\"main\""), std::string::npos);

  std::smatch nonce;
  ASSERT_TRUE(std::regex_search(body, nonce, std::regex("<script nonce=\"([0-9a-f]{32})\">")));
  EXPECT_EQ(page_.header("Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'nonce-" + nonce[1].str() + "'; connect-src 'self'");
  // Each load has a nonce of its own.
  const Reply again = get("/index.html");
  // The first page's nonce must not occur anywhere in the second load; a repeated nonce could be
  // read from one page and used in another.
  EXPECT_EQ(again.body.find(nonce[1].str()), std::string::npos);
}

// A browser sends the cookie to every port of 127.0.0.1: whoever listens on
// another one has it. With it alone no answer carries the secret.
TEST_F(BridgeTest, TheCookieAloneOpensNoSecret) {
  for (const std::string path : {"/index.html", "/app.js", "/missing.png", "/.bridge/events?window=main"}) {
    const Reply reply = get(path);
    EXPECT_EQ(reply.head.find(token_), std::string::npos) << path;
    EXPECT_EQ(reply.body.find(token_), std::string::npos) << path;
  }
  EXPECT_EQ(page_.body.find(token_), std::string::npos);
  // Host and cookie are right here, so the 403 is due to the missing token header alone.
  EXPECT_EQ(round_trip(port_, request("POST", "/.bridge/invoke", "", R"({"command":"get_state"})")).status, 403);
  EXPECT_EQ(calls_.load(), 0);
}

TEST_F(BridgeTest, EveryAnswerCarriesTheProtectiveHeaders) {
  // The list mixes a page, an asset, a missing path, a command answer and a request without the
  // cookie, so that errors and refusals are held to the same headers as successes.
  const std::vector<Reply> answers = {page_, get("/app.js"), get("/missing.png"), invoke(R"({"command":"echo"})"),
                                      round_trip(port_, "GET /app.js HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n")};
  for (const Reply& reply : answers) {
    EXPECT_EQ(reply.header("Cross-Origin-Resource-Policy"), "same-origin") << reply.head;
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << reply.head;
    EXPECT_EQ(reply.header("Cache-Control"), "no-store") << reply.head;
  }
  // Assets, not only pages, are held to the policy.
  const Reply script = get("/app.js");
  // Only pages get a nonce, so an asset's policy must equal the configured text exactly.
  EXPECT_EQ(script.header("Content-Security-Policy"), test_content().policy);
  EXPECT_EQ(script.header("X-Frame-Options"), "DENY");
  EXPECT_EQ(script.body, "window.ready = true;");
}

TEST_F(BridgeTest, CommandsReachTheHandlerAndAnswerValueOrText) {
  const Reply ok = invoke(R"({"window":"main","command":"echo","args":{"text":"<b>x</b>"}})",
                          "Origin: http://" + host_ + "\r\nSec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"ok":true,"value":{"text":"<b>x</b>"}})");
  EXPECT_EQ(last_window_, "main");

  // An address typed into the browser is marked "none".
  EXPECT_EQ(get("/index.html", "Sec-Fetch-Site: none\r\n").status, 200);

  const Reply failed = invoke(R"({"command":"fail"})");
  EXPECT_EQ(failed.body, R"({"ok":false,"error":"Konnte nicht speichern."})");

  // A body in chunks, and two requests on one connection.
  const int kept = connect_to(port_);
  // The chunk sizes are hexadecimal: 5 covers {"com and D, which is 13, covers mand":"echo"}. The
  // split falls inside the key, so the body parses only if the pieces are joined first.
  const std::string chunked = "POST /.bridge/invoke HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie_ +
                              "\r\nX-Plappino-Token: " + token_ +
                              "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"com\r\n"
                              "D\r\nmand\":\"echo\"}\r\n0\r\n\r\n";
  // Both requests go out together. The second is answered correctly only if the bridge stops
  // reading the first body exactly at its closing zero chunk and keeps the remaining bytes.
  send_bytes(kept, chunked + request("GET", "/app.js"));
  ReplyReader replies(kept);
  const Reply first = replies.next();
  EXPECT_EQ(first.status, 200) << first.head;
  EXPECT_EQ(first.body, R"({"ok":true,"value":{}})");
  EXPECT_EQ(replies.next().body, "window.ready = true;");
  ::close(kept);
}

TEST_F(BridgeTest, StoppingGivesUpWaitingCallsAndLateAnswersAreDropped) {
  Reply waiting;
  // The call blocks until it is answered, so it needs a thread of its own. `waiting` is read only
  // after the join, when that thread no longer writes to it.
  std::thread caller([&] { waiting = invoke(R"({"command":"later"})"); });
  {
    std::unique_lock lock(later_mutex_);
    // Stopping may begin only once the handler holds the sink; otherwise the bridge could be gone
    // before the request had become a waiting call.
    later_cv_.wait(lock, [&] { return bool(later_); });
  }
  bridge_.reset();
  caller.join();
  EXPECT_EQ(waiting.status, 503);
  EXPECT_EQ(waiting.body, R"({"ok":false,"error":"Plappino wird beendet."})");
  later_(CommandAnswer{true, "null"});  // the task finishing after the bridge is gone
}

TEST_F(BridgeTest, ForgedRequestsAreRefusedBeforeAnyCommandRuns) {
  struct Forged {
    std::string what;
    std::string request;
    int status;
  };
  const std::string command = R"({"command":"echo"})";
  const std::string good = "X-Plappino-Token: " + token_ + "\r\n";
  // Picks a port that differs from the bridge's own in every case: 1 normally, 2 if the bridge
  // itself has port 1.
  const std::string other_port = "127.0.0.1:" + std::to_string(port_ == 1 ? 2 : 1);
  const std::string port = std::to_string(port_);
  // A request as a page makes it, with one header line replaced.
  auto with_host = [&](std::string host, std::string extra = "") {
    std::string text = request("POST", "/.bridge/invoke", good + extra, command);
    // Replaces every Host line, including one passed in `extra`. In "host twice" both lines
    // therefore carry the correct value, and the repetition alone must cause the 400.
    return std::regex_replace(text, std::regex("Host: [^\r]*"), "Host: " + host);
  };
  // Written out by hand because request() adds the cookie to everything it builds.
  const std::string no_cookie = "GET /index.html HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
  // The statuses follow a pattern: 400 for requests that are malformed or repeat a guarded header,
  // 403 for well-formed ones from the wrong place or without the right secrets, 404 for paths not
  // served that way and 405 for an unsupported method. Most cases change one thing in an otherwise
  // valid request, so the status points to the check that refused it.
  const std::vector<Forged> cases = {
      {"no secret", request("POST", "/.bridge/invoke", "", command), 403},
      {"wrong secret", request("POST", "/.bridge/invoke", "X-Plappino-Token: " + std::string(token_.size(), '0') + "\r\n", command), 403},
      {"secret cut short", request("POST", "/.bridge/invoke", "X-Plappino-Token: " + token_.substr(1) + "\r\n", command), 403},
      {"secret in the query only", request("POST", "/.bridge/invoke?token=" + token_, "", command), 403},
      {"secret twice", request("POST", "/.bridge/invoke", good + good, command), 400},
      {"other host name", with_host("localhost:" + port), 403},
      {"rebound name", with_host("evil.example"), 403},
      {"host without port", with_host("127.0.0.1"), 403},
      {"host of another port", with_host(other_port), 403},
      {"host twice", with_host(host_, "Host: " + host_ + "\r\n"), 400},
      {"host with a NUL", with_host(host_ + std::string(1, '\0')), 400},
      {"foreign origin", request("POST", "/.bridge/invoke", good + "Origin: http://evil.example\r\n", command), 403},
      {"opaque origin", request("POST", "/.bridge/invoke", good + "Origin: null\r\n", command), 403},
      {"origin of another port", request("POST", "/.bridge/invoke", good + "Origin: http://" + other_port + "\r\n", command), 403},
      {"origin by another name", request("POST", "/.bridge/invoke", good + "Origin: http://localhost:" + port + "\r\n", command), 403},
      {"origin twice", request("POST", "/.bridge/invoke", good + "Origin: http://" + host_ + "\r\nOrigin: http://evil.example\r\n", command), 400},
      {"command from a page of another port", request("POST", "/.bridge/invoke", good + "Sec-Fetch-Site: same-site\r\n", command), 403},
      {"command from another site", request("POST", "/.bridge/invoke", good + "Sec-Fetch-Site: cross-site\r\n", command), 403},
      {"command marked twice", request("POST", "/.bridge/invoke", good + "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: same-origin\r\n", command), 400},
      {"page opened from another port's page", request("GET", "/index.html", "Sec-Fetch-Site: same-site\r\n"), 403},
      {"page opened from another site", request("GET", "/index.html", "Sec-Fetch-Site: cross-site\r\n"), 403},
      {"script loaded by another port's page", request("GET", "/app.js", "Sec-Fetch-Site: same-site\r\n"), 403},
      {"events asked for by another port's page", request("GET", "/.bridge/events?window=main&token=" + token_, "Sec-Fetch-Site: same-site\r\n"), 403},
      {"printed address followed from another site", "GET /index.html?zugang=" + access_ + " HTTP/1.1\r\nHost: " + host_ + "\r\nSec-Fetch-Site: cross-site\r\n\r\n", 403},
      {"origin with a NUL", request("POST", "/.bridge/invoke", good + "Origin: http://" + host_ + std::string(1, '\0') + "\r\n", command), 400},
      {"token with a NUL", request("POST", "/.bridge/invoke", "X-Plappino-Token: " + token_ + std::string(1, '\0') + "\r\n", command), 400},
      {"cookie twice", request("POST", "/.bridge/invoke", good + "Cookie: a=b\r\n", command), 400},
      {"length and chunks at once", request("POST", "/.bridge/invoke", good + "Transfer-Encoding: chunked\r\n", command), 400},
      {"not JSON", request("POST", "/.bridge/invoke", good, "echo"), 400},
      {"no command name", request("POST", "/.bridge/invoke", good, R"({"args":{}})"), 400},
      {"command name not text", request("POST", "/.bridge/invoke", good, R"({"command":7})"), 400},
      {"duplicate key", request("POST", "/.bridge/invoke", good, R"({"command":"echo","command":"fail"})"), 400},
      {"NUL in the body", request("POST", "/.bridge/invoke", good, std::string(R"({"command":"echo"})") + '\0'), 400},
      {"deeply nested arguments", request("POST", "/.bridge/invoke", good,
                                          R"({"command":"echo","args":)" + std::string(100'000, '[') +
                                              std::string(100'000, ']') + "}"), 400},
      {"events without secret", request("GET", "/.bridge/events?window=main"), 403},
      {"events with wrong secret", request("GET", "/.bridge/events?window=main&token=" + std::string(token_.size(), 'f')), 403},
      {"page without the cookie", no_cookie, 403},
      {"page with a wrong cookie", std::regex_replace(request("GET", "/index.html"), std::regex("zugang=[0-9a-f]+"), "zugang=" + std::string(64, '0')), 403},
      {"page with a wrong address token", "GET /index.html?zugang=" + std::string(64, '0') + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 403},
      {"events without the cookie", "GET /.bridge/events?window=main&token=" + token_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", 403},
      {"command without the cookie", std::regex_replace(request("POST", "/.bridge/invoke", good, command), std::regex("Cookie: [^\r]*\r\n"), ""), 403},
      {"page under another host name", std::regex_replace(request("GET", "/index.html"), std::regex("Host: [^\r]*"), "Host: evil.example"), 403},
      {"root", request("GET", "/"), 404},
      {"path outside the table", request("GET", "/../../etc/passwd"), 404},
      {"encoded path outside the table", request("GET", "/%2e%2e/%2e%2e/etc/passwd"), 404},
      {"command path read as a page", request("GET", "/.bridge/invoke"), 404},
      {"page posted to", request("POST", "/index.html", good, command), 404},
      {"other method", request("DELETE", "/index.html"), 405},
      {"not HTTP", "HELLO\r\n\r\n", 400},
      {"folded header line", request("GET", "/index.html", "X-A: 1\r\n  folded\r\n"), 400},
  };
  // Each case has its own connection, so a refusal that closes it cannot affect the next case.
  for (const Forged& c : cases) {
    const Reply reply = round_trip(port_, c.request);
    EXPECT_EQ(reply.status, c.status) << c.what << "\n" << reply.head;
    EXPECT_EQ(reply.body.find(token_), std::string::npos) << c.what;
    EXPECT_EQ(reply.header("Cross-Origin-Resource-Policy"), "same-origin") << c.what;
  }
  EXPECT_EQ(calls_.load(), 0);
}

TEST_F(BridgeTest, HostileClientsAreRefusedWithBoundedMemoryAndCommandsStillAnswer) {
  const std::size_t memory_before = resident_bytes();

  // A body without the secret is refused after its head: nothing of it is read.
  {
    const int fd = connect_to(port_);
    send_bytes(fd, "POST /.bridge/invoke HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie_ +
                       "\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Sending needs its own thread: once the socket buffers are full, send blocks, and this thread
    // must be free to read the answer meanwhile.
    std::thread flood([fd] {
      // Hexadecimal 100000 is 1048576, the same number as 0x100000, so each chunk carries 1 MiB.
      const std::string chunk = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
      for (int i = 0; i < 256; ++i) send_bytes(fd, chunk);  // 256 MiB, if it were read
    });
    const Reply reply = read_reply(fd);
    EXPECT_EQ(reply.status, 403);
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown above makes a blocked send return, so the join can finish. The descriptor is
    // closed only afterwards, since its number could otherwise be reused while the thread still
    // sends to it.
    flood.join();
    ::close(fd);
  }
  // With the secret, a chunked body past the cap is refused too.
  {
    const int fd = connect_to(port_);
    send_bytes(fd, "POST /.bridge/invoke HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie_ +
                       "\r\nX-Plappino-Token: " + token_ + "\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::thread flood([fd] {
      const std::string chunk = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
      for (int i = 0; i < 64; ++i) send_bytes(fd, chunk);
    });
    // No closing zero chunk is ever sent, so the 413 has to come while the body is still arriving.
    EXPECT_EQ(read_reply(fd).status, 413);
    ::shutdown(fd, SHUT_RDWR);
    flood.join();
    ::close(fd);
  }
  // A million header lines.
  {
    std::string flood = "GET /index.html HTTP/1.1\r\nHost: " + host_ + "\r\n";
    // Eight bytes a line, about 8 MB in all.
    for (int i = 0; i < 1'000'000; ++i) flood += "X-A: 1\r\n";
    const Reply reply = round_trip(port_, flood + "\r\n");
    EXPECT_EQ(reply.status, 431);
  }
  {
    std::string many = request("GET", "/index.html");
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "X-" + std::to_string(i) + ": 1\r\n";
    // Inserting two characters before the end puts the lines ahead of the final blank line, inside
    // the head. The hundred lines come to only 890 bytes, so this tests the number of headers and
    // not their size.
    EXPECT_EQ(round_trip(port_, many.insert(many.size() - 2, lines)).status, 431) << "too many headers";
  }
  // The allowance of 64 MiB is a quarter of the first flood, so keeping that body in memory would
  // show.
  EXPECT_LT(resident_bytes(), memory_before + 64 * 1024 * 1024);
  expect_commands_still_answer();
  // The single call is the echo just above; none of the floods reached the handler.
  EXPECT_EQ(calls_.load(), 1);
}

TEST_F(BridgeTest, SlowHeadsAreCutAndDoNotKeepCommandsOut) {
  std::vector<int> slow;
  for (int i = 0; i < 40; ++i) {
    const int fd = connect_to(port_);
    ASSERT_GE(fd, 0);
    // The head breaks off inside the name "Host", so the bridge has to keep waiting for the rest.
    send_bytes(fd, "GET /index.html HTTP/1.1\r\nHo");
    slow.push_back(fd);
  }
  // Runs while all forty unfinished connections are still open.
  expect_commands_still_answer();
  // A head that does not arrive within a few seconds ends its connection.
  for (int fd : slow) {
    // A single byte of an answer would make this false, so the connection must end without a
    // reply.
    EXPECT_TRUE(ended_by_server(fd));
    ::close(fd);
  }
  expect_commands_still_answer();
}

TEST_F(BridgeTest, EventStreamsAreCappedAndNeverStarveCommands) {
  std::vector<int> streams;
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    const int fd = connect_to(port_);
    if (fd < 0) {
      ++refused;
      continue;
    }
    // All requests are sent before any answer is read, so the streams compete for places at the
    // same time.
    send_bytes(fd, request("GET", "/.bridge/events?window=main&token=" + token_));
    streams.push_back(fd);
  }
  int open = 0;
  for (int& fd : streams) {
    const Reply reply = read_reply(fd);
    if (reply.status == 200) {
      ++open;
      continue;
    }
    ++refused;
    ::close(fd);
    // Marks the descriptor as closed, so that the last loop does not close a number that may by
    // then belong to something else.
    fd = -1;
  }
  EXPECT_GT(open, 0);
  EXPECT_LE(open, 16);
  EXPECT_EQ(open + refused, 200);
  // The accepted streams are still open at this point, so commands must not depend on the places
  // they hold.
  expect_commands_still_answer();
  for (int fd : streams)
    if (fd >= 0) ::close(fd);
  expect_commands_still_answer();
}

TEST_F(BridgeTest, NoOtherSocketCanListenOnThePort) {
  // Tries the bridge's own address and the wildcard address, which would cover the loopback as
  // well.
  for (in_addr_t address : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With SO_REUSEPORT Linux lets sockets share a port if all of them have set it. The bind has
    // to fail even though this socket asks for that.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port_);
    at.sin_addr.s_addr = address;
    EXPECT_NE(::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ::close(fd);
  }
  expect_commands_still_answer();
}

// Another user of the machine reaches the port, but the bridge closes the
// connection unanswered, even with the cookie, before it takes a slot.
TEST_F(BridgeTest, AnotherUserGetsNoAnswerAndTakesNoSlot) {
  if (!platform::OtherUserClient::possible()) GTEST_SKIP() << "switching the user needs root";
  {
    const platform::OtherUserClient other(port_, 1, request("GET", "/index.html"));
    // The connection itself succeeds, so the missing answer below is the bridge's decision and not
    // a failed connect.
    ASSERT_EQ(other.connected(), 1);
    EXPECT_TRUE(other.ended_by_server());
    EXPECT_EQ(other.answer(), "");
  }
  // Far more idle connections than there are slots.
  const platform::OtherUserClient crowd(port_, 200);
  ASSERT_EQ(crowd.connected(), 200);
  // `crowd` stays in scope during these calls. Repeating them shows that commands keep getting
  // through.
  for (int i = 0; i < 5; ++i) expect_commands_still_answer();
}

TEST_F(BridgeTest, AStreamThatConnectsGetsTheLastBarStateFirst) {
  // Everything is delivered before a stream exists. The new stream must begin with "listening",
  // the newest overlay event for its window, and not with the older state, the other window's
  // event or the later "changed".
  bridge_->deliver(EmittedEvent{"overlay", "overlay", R"({"kind":"hidden"})"});
  bridge_->deliver(EmittedEvent{"overlay", "overlay", R"({"kind":"listening"})"});
  bridge_->deliver(EmittedEvent{"main", "overlay", R"({"kind":"main"})"});
  bridge_->deliver(EmittedEvent{"overlay", "changed", "null"});

  const int fd = connect_to(port_);
  send_bytes(fd, request("GET", "/.bridge/events?window=overlay&token=" + token_));
  std::string received;
  char piece[4096];
  // A receive may end anywhere in the text, so pieces are gathered until a data line follows the
  // blank line after "retry".
  while (received.find("\n\ndata:") == std::string::npos) {
    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n <= 0) break;
    received.append(piece, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t body = received.find("\r\n\r\n") + 4;
  EXPECT_NE(received.find("Content-Type: text/event-stream"), std::string::npos);
  // Compares from the end of the head to the blank line that closes the first data event; whatever
  // follows it does not matter.
  EXPECT_EQ(received.substr(body, received.find("\n\n", received.find("data:")) + 2 - body),
            "retry: 1000\n\ndata: {\"event\":\"overlay\",\"payload\":{\"kind\":\"listening\"}}\n\n");
}

TEST(PageScript, ConfigurationCannotCloseItsScriptElement) {
  const std::string script = page_script("</script><script>alert(1)//");
  EXPECT_EQ(script.find("</script>"), std::string::npos);
  EXPECT_NE(script.find(R"("window":"\u003c/script>\u003cscript>alert(1)//")"), std::string::npos) << script;
}

TEST(BridgePort, EnvironmentSetting) {
  struct Case {
    const char* value;
    bool ok;
    std::optional<std::uint16_t> port;
  };
  // Unset and empty both mean that no port is chosen, which is a success without a value.
  // Otherwise the whole text must be a number from 1 to 65535: 0 and 65536 are out of range, and a
  // sign, a trailing letter or a leading space is refused.
  const Case cases[] = {{nullptr, true, std::nullopt}, {"", true, std::nullopt}, {"8123", true, 8123},
                        {"65535", true, 65535},        {"0", false, {}},            {"65536", false, {}},
                        {"-1", false, {}},             {"80a", false, {}},          {" 80", false, {}}};
  for (const Case& c : cases) {
    if (c.value) setenv("PLAPPINO_BRIDGE_PORT", c.value, 1);
    else unsetenv("PLAPPINO_BRIDGE_PORT");
    auto port = bridge_port_from_environment();
    EXPECT_EQ(port.has_value(), c.ok) << (c.value ? c.value : "unset");
    if (port && c.ok) {
      EXPECT_EQ(*port, c.port) << (c.value ? c.value : "unset");
    }
  }
  // The environment belongs to the whole process, so a value left behind would reach later tests.
  unsetenv("PLAPPINO_BRIDGE_PORT");
}

}  // namespace
}  // namespace plappino::shell
