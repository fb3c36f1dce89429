/*
 * Tests the text parsers directly and the body reader over a real socket pair. body_of plays the
 * client: a thread writes the bytes while a Connection on the other end reads them. The tables
 * pair an input with the expected outcome, and their first column names the row when it fails.
 */
#include "shell/bridge_http.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace plappino::shell::http {
namespace {

using namespace std::string_literals;

TEST(ParseHead, ReadsTheRequestAndRefusesWhatReadersCouldDisagreeOn) {
  // The value of X-Two has white space on both sides, a tab included, to show that both ends are
  // trimmed.
  auto head = parse_head("GET /index.html?a=1&b=2 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nX-Two:  spaced \t");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "GET");
  EXPECT_EQ(head->path, "/index.html");
  EXPECT_EQ(head->query, "a=1&b=2");
  EXPECT_TRUE(head->keep_alive);
  EXPECT_EQ(head->value("host"), "127.0.0.1:9");
  EXPECT_EQ(head->value("x-two"), "spaced");
  EXPECT_FALSE(parse_head("GET / HTTP/1.1\r\nConnection: Close")->keep_alive);
  EXPECT_FALSE(parse_head("GET / HTTP/1.0")->keep_alive);

  struct Case {
    const char* what;
    std::string head;
    HeadError error;
  };
  std::string many = "GET / HTTP/1.1";
  // Running up to and including kMaxHeaders makes one line more than allowed.
  for (std::size_t i = 0; i <= kMaxHeaders; ++i) many += "\r\nX-" + std::to_string(i) + ": 1";
  // The NUL row needs the s suffix: a plain literal would end at the NUL when turned into a string
  // and hide the byte under test. The row with too many bytes exceeds the limit through its value
  // alone.
  const Case refused[] = {
      {"no version", "GET /", HeadError::malformed},
      {"unknown version", "GET / HTTP/2.0", HeadError::malformed},
      {"target not a path", "GET http://evil/ HTTP/1.1", HeadError::malformed},
      {"two spaces", "GET  / HTTP/1.1", HeadError::malformed},
      {"NUL in a value", "GET / HTTP/1.1\r\nHost: a\0b"s, HeadError::malformed},
      {"lone line feed", "GET / HTTP/1.1\r\nHost: a\nX: b", HeadError::malformed},
      {"space before the colon", "GET / HTTP/1.1\r\nHost : a", HeadError::malformed},
      {"folded line", "GET / HTTP/1.1\r\nX: a\r\n b", HeadError::malformed},
      {"empty name", "GET / HTTP/1.1\r\n: a", HeadError::malformed},
      {"too many headers", many, HeadError::too_large},
      {"too many bytes", "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), HeadError::too_large},
  };
  for (const Case& c : refused) {
    const auto parsed = parse_head(c.head);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.error) << c.what;
  }
}

TEST(QueryAndCookie, FindTheirValues) {
  EXPECT_EQ(query_value("window=main&token=a%2Fb+c", "token"), "a/b c");
  // "tokens" comes first to prove that a longer name does not match, and the empty value must
  // differ from an absent parameter.
  EXPECT_EQ(query_value("tokens=x&token=", "token"), "");
  EXPECT_EQ(query_value("window=main", "token"), std::nullopt);
  EXPECT_EQ(query_value("token=%zz", "token"), "%zz");
  EXPECT_EQ(cookie_value("a=1; plappino_zugang=abc;b=2", "plappino_zugang"), "abc");
  // The wanted name is only the tail of the cookie's name, so a search for the bare text would
  // wrongly find it.
  EXPECT_EQ(cookie_value("xplappino_zugang=abc", "plappino_zugang"), std::nullopt);
}

// The body as it arrives over a socket, in small pieces.
Connection::Outcome body_of(const std::string& head_text, const std::string& bytes, std::string& out,
                            std::size_t cap = 100) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::thread writer([&] {
    // Single-byte writes let line ends and chunk sizes arrive split. The shutdown that follows
    // tells the reader that no more will come, so a short body ends as closed instead of waiting
    // for the deadline.
    for (char c : bytes) (void)!::write(fds[1], &c, 1);
    ::shutdown(fds[1], SHUT_WR);
  });
  // Owns fds[0] and closes it on return. Until then that end stays open, so the writer can finish
  // without a broken pipe even after the reader refused early.
  Connection connection(fds[0]);
  // `head_text` has to be well-formed header lines, because the result is used without a check.
  const auto head = parse_head("POST / HTTP/1.1\r\n" + head_text);
  const auto outcome = connection.read_body(*head, cap, Clock::now() + std::chrono::seconds(5), out);
  // The thread uses fds[1] and `bytes` by reference, so it must end before the descriptor is
  // closed.
  writer.join();
  ::close(fds[1]);
  return outcome;
}

TEST(ReadBody, LengthsAndChunks) {
  using O = Connection::Outcome;
  struct Case {
    const char* what;
    std::string head;
    std::string bytes;
    O outcome;
    std::string body;
  };
  const std::string chunked = "Transfer-Encoding: chunked";
  // The cap is 100. A length of 101 is refused though no body follows, and two chunks of hex 40
  // announce 128 bytes, so the second is refused from its size line alone.
  const Case cases[] = {
      {"length", "Content-Length: 5", "hello", O::ok, "hello"},
      {"no length", "X: 1", "", O::ok, ""},
      {"length past the cap", "Content-Length: 101", "", O::too_large, ""},
      {"length beyond 64 bits", "Content-Length: 99999999999999999999999", "", O::too_large, ""},
      {"length not a number", "Content-Length: 5x", "", O::malformed, ""},
      {"body ends early", "Content-Length: 5", "hel", O::closed, ""},
      {"chunks", chunked, "3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nTrailer: 1\r\n\r\n", O::ok, "abcde"},
      {"upper-case size", chunked, "A\r\n0123456789\r\n0\r\n\r\n", O::ok, "0123456789"},
      {"chunks past the cap", chunked, "40\r\n" + std::string(64, 'x') + "\r\n40\r\n", O::too_large, ""},
      {"one huge chunk", chunked, "fffffffffffffffffffff\r\n", O::too_large, ""},
      {"size not hex", chunked, "g\r\n", O::malformed, ""},
      {"chunk without its line end", chunked, "3\r\nabcX\r\n", O::malformed, ""},
      {"both framings", chunked + "\r\nContent-Length: 3", "abc", O::malformed, ""},
      {"other coding", "Transfer-Encoding: gzip", "", O::malformed, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(body_of(c.head, c.bytes, out), c.outcome) << c.what;
    // After a failure `out` may hold the chunks read so far, such as the 64 bytes before the cap
    // was passed, so its content is compared on success only.
    if (c.outcome == O::ok) {
      EXPECT_EQ(out, c.body) << c.what;
    }
  }
}

}  // namespace
}  // namespace plappino::shell::http
