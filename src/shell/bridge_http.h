#pragma once
// The small part of HTTP/1.1 the page bridge speaks, with every limit an
// outside process could otherwise push: the request head has a size, a
// count of header lines and a time it must arrive within; a body has a
// size also when it comes in chunks; every read and write has a deadline.
//
// Only what the pages need is understood: GET and POST, a head of
// CRLF-ended lines, bodies with Content-Length or chunked transfer coding.
// Anything else is malformed.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plappino::shell::http {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxHeaders = 64;

struct RequestHead {
  std::string method;
  std::string path;   // the target before "?"
  std::string query;  // after "?", without it
  bool keep_alive = true;
  // Names in lower case, values trimmed, in the order sent.
  std::vector<std::pair<std::string, std::string>> headers;

  std::size_t count(std::string_view name) const;
  // The first value of the header `name` (lower case).
  std::optional<std::string_view> value(std::string_view name) const;
};

enum class HeadError { malformed, too_large };

// Parses a head (request line and header lines, without the empty line
// that ends it). A NUL or other control byte anywhere is malformed.
std::expected<RequestHead, HeadError> parse_head(std::string_view head);

// The percent-decoded value of the first `name` parameter of a query.
std::optional<std::string> query_value(std::string_view query, std::string_view name);
// The value of cookie `name` in a Cookie header.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name);

// Compares two texts in time independent of where they differ.
bool same_secret(std::string_view given, std::string_view secret);

// One accepted connection; owns the socket. Reads and writes wait at most
// until their deadline; `interrupt` (from any thread) ends every read,
// while an answer under way may still be sent.
class Connection {
 public:
  explicit Connection(int fd);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  enum class Outcome { ok, closed, timed_out, too_large, malformed };

  // Waits until the peer has sent something.
  Outcome await_input(Deadline deadline);
  // Reads the next request head.
  Outcome read_head(Deadline deadline, RequestHead& out);
  // Reads the body `head` announces, refusing more than `cap` bytes.
  Outcome read_body(const RequestHead& head, std::size_t cap, Deadline deadline, std::string& out);
  // Sends all of `bytes`; false when the peer went or the deadline passed.
  bool write_all(std::string_view bytes, Deadline deadline);
  void interrupt();
  // Ends the sending side, then reads and drops what the peer still sends
  // for a moment, so a refusal sent before its request was read whole
  // reaches the peer instead of being lost to a reset.
  void finish();

 private:
  // Reads what arrives into buffer_; false on end, failure or deadline.
  Outcome fill(Deadline deadline);
  Outcome read_line(std::size_t max, Deadline deadline, std::string& line);
  Outcome read_exact(std::size_t n, Deadline deadline, std::string& out);
  const int fd_;
  std::string buffer_;  // bytes read but not used yet
};

// A whole answer: status line, the headers, Content-Length and the body.
std::string response(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string_view body, bool keep_alive);
// The head of an answer whose body runs until the connection ends.
std::string streaming_head(int status, const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace plappino::shell::http
