/*
 * Reads HTTP requests from a socket under size and time limits and builds the answers as text.
 * Connection gathers received bytes in buffer_ through fill; read_head takes a head off its front
 * and hands it to parse_head, and read_body then takes the body that head announces. Whatever lies
 * behind stays buffered for the next read, so on a kept connection the body must be read before
 * the next head. The parsing helpers work on plain text without a socket, and response and
 * streaming_head return bytes for write_all to send.
 */
#include "shell/bridge_http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace plappino::shell::http {

namespace {

// Bounds a chunk's size line together with its extension, which is read and then dropped.
constexpr std::size_t kMaxChunkLine = 1024;
constexpr std::size_t kMaxTrailerBytes = 8 * 1024;
constexpr std::size_t kReadPiece = 16 * 1024;

// Changes ASCII letters only and does not depend on the locale, so header names compare the same
// everywhere.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lower(c); });
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Control bytes other than the tab end the head as malformed: they include
// NUL and a lone CR or LF, which readers disagree on.
bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Less than a whole millisecond counts as expired and gives 0. The cap of 60,000 keeps the count
// within the int that poll takes.
int remaining_ms(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits until the socket is ready for `events`; false at the deadline or
// when it failed.
bool wait_for(int fd, short events, Deadline deadline) {
  for (;;) {
    // Computed anew on each pass, so a wait interrupted by a signal does not start over with the
    // full time.
    const int wait = remaining_ms(deadline);
    if (wait == 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A hangup or an error also counts as ready: the recv or send that follows then reports what
    // happened.
    return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Leaves the head open, without the empty line, so that the callers can add the framing headers
// that differ between them.
std::string head_lines(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  return out;
}

}  // namespace

// The comparison is exact and parse_head stores names in lower case, so `name` must be lower case
// too. The count reveals repeated headers, of which value shows just the first.
std::size_t RequestHead::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; }));
}

// The view points into `headers` and is valid only while this head lives unchanged.
std::optional<std::string_view> RequestHead::value(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::nullopt;
}

std::expected<RequestHead, HeadError> parse_head(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return std::unexpected(HeadError::too_large);
  RequestHead out;
  // A head of a request line alone has no CRLF: line_end is npos, the whole text becomes the
  // request line and the header loop is skipped.
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  if (has_control_byte(request_line)) return std::unexpected(HeadError::malformed);
  const std::size_t first_space = request_line.find(' ');
  // If no space was found, first_space + 1 wraps to 0 and this search is harmless; the check below
  // refuses the line.
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos ||
      request_line.find(' ', second_space + 1) != std::string_view::npos)
    return std::unexpected(HeadError::malformed);
  out.method = request_line.substr(0, first_space);
  const std::string_view target = request_line.substr(first_space + 1, second_space - first_space - 1);
  const std::string_view version = request_line.substr(second_space + 1);
  if (out.method.empty() || !std::all_of(out.method.begin(), out.method.end(), is_token_char) ||
      !target.starts_with('/') || (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return std::unexpected(HeadError::malformed);
  // "/index.html?a=1&b=2" splits into the path "/index.html" and the query "a=1&b=2". Without a
  // "?" the whole target is the path. Neither is percent-decoded here.
  const std::size_t question = target.find('?');
  out.path = target.substr(0, question);
  if (question != std::string_view::npos) out.query = target.substr(question + 1);
  out.keep_alive = version == "HTTP/1.1";

  // line_end is the CRLF before the line about to be read. A CRLF at the very end of the head
  // therefore yields one empty line, which has no colon and is malformed.
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
    // Tested before the line is added, so kMaxHeaders lines pass and the next one is refused.
    if (out.headers.size() == kMaxHeaders) return std::unexpected(HeadError::too_large);
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos || has_control_byte(line))
      return std::unexpected(HeadError::malformed);
    const std::string_view name = line.substr(0, colon);
    // A name with white space (or a folded line) is refused: readers
    // that trim it and readers that do not would see different headers.
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return std::unexpected(HeadError::malformed);
    out.headers.emplace_back(lower(name), std::string(trim(line.substr(colon + 1))));
  }
  if (auto connection = out.value("connection")) {
    if (equal_ignoring_case(*connection, "close")) out.keep_alive = false;
  }
  return out;
}

// A parameter that is present without a value gives an empty text, an absent one gives nothing.
// Names are compared as sent, without decoding, and have to match whole: "tokens=x" does not
// answer for "token".
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    const std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string value;
    // "a%2Fb+c" becomes "a/b c": 2 * 16 + 15 is 47, the slash, and i skips the two digits. A
    // percent sign without two hex digits behind it is kept as it stands, so "%zz" stays "%zz".
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        value += ' ';
      } else if (raw[i] == '%' && i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 && hex_digit(raw[i + 2]) >= 0) {
        value += static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2]));
        i += 2;
      } else {
        value += raw[i];
      }
    }
    return value;
  }
  return std::nullopt;
}

// The result is a view into `header`, neither decoded nor unquoted, and must not outlive it.
// Pieces without "=" are passed over, and the first match wins.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = trim(header.substr(0, semicolon));
    header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return std::nullopt;
}

bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  // Gathers the differing bits of all pairs and is judged once after the loop. Returning at the
  // first mismatch would let the running time tell how much of the start was right.
  unsigned char differ = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return differ == 0;
}

// Takes over the descriptor, which the destructor closes; the caller must not close it as well.
Connection::Connection(int fd) : fd_(fd) {}

Connection::~Connection() { ::close(fd_); }

// Shuts down rather than closes: the descriptor number stays taken while another thread may be
// polling or reading it. That thread's recv then sees the end of the stream and fill answers
// closed.
void Connection::interrupt() { ::shutdown(fd_, SHUT_RD); }

void Connection::finish() {
  constexpr std::size_t kMaxDrained = 1024 * 1024;
  ::shutdown(fd_, SHUT_WR);
  // Set once for the whole drain, so a peer that sends a byte now and then cannot stretch it. The
  // byte limit does the same for one that sends quickly.
  const Deadline deadline = Clock::now() + std::chrono::seconds(1);
  std::size_t drained = 0;
  while (drained < kMaxDrained && fill(deadline) == Outcome::ok) {
    drained += buffer_.size();
    buffer_.clear();
  }
}

Connection::Outcome Connection::fill(Deadline deadline) {
  for (;;) {
    // wait_for returns false for an expired wait as well as for a failed one; asking for the
    // remaining time tells them apart.
    if (!wait_for(fd_, POLLIN, deadline)) return remaining_ms(deadline) == 0 ? Outcome::timed_out : Outcome::closed;
    char piece[kReadPiece];
    const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
    // Readiness can be reported without data to read, so these errors lead back to the wait, which
    // still observes the deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return Outcome::closed;
    buffer_.append(piece, static_cast<std::size_t>(n));
    return Outcome::ok;
  }
}

Connection::Outcome Connection::await_input(Deadline deadline) {
  return buffer_.empty() ? fill(deadline) : Outcome::ok;
}

Connection::Outcome Connection::read_head(Deadline deadline, RequestHead& out) {
  for (;;) {
    // Each pass searches the whole buffer, so an end mark split between two receives is found once
    // its rest arrives.
    const std::size_t end = buffer_.find("\r\n\r\n");
    if (end != std::string::npos) {
      auto head = parse_head(std::string_view(buffer_).substr(0, end));
      // Must follow the parsing, which reads a view of buffer_. RequestHead owns its strings and
      // survives the erase. A refused head is removed as well.
      buffer_.erase(0, end + 4);
      if (!head) return head.error() == HeadError::too_large ? Outcome::too_large : Outcome::malformed;
      out = std::move(*head);
      return Outcome::ok;
    }
    // Stops a peer that never ends its head. A complete head is measured exactly by parse_head.
    if (buffer_.size() > kMaxHeadBytes) return Outcome::too_large;
    if (const Outcome got = fill(deadline); got != Outcome::ok) return got;
  }
}

Connection::Outcome Connection::read_line(std::size_t max, Deadline deadline, std::string& line) {
  for (;;) {
    const std::size_t end = buffer_.find("\r\n");
    if (end != std::string::npos) {
      // `max` counts the line without its CRLF, so a `max` of 0 accepts nothing but an immediate
      // line end.
      if (end > max) return Outcome::too_large;
      line.assign(buffer_, 0, end);
      buffer_.erase(0, end + 2);
      return Outcome::ok;
    }
    // One byte more: the CR of the line's end may have come alone.
    if (buffer_.size() > max + 1) return Outcome::too_large;
    if (const Outcome got = fill(deadline); got != Outcome::ok) return got;
  }
}

// Appends to `out`, which lets read_body join chunks. If the input ends early, `out` is left as it
// was and the bytes received stay in buffer_.
Connection::Outcome Connection::read_exact(std::size_t n, Deadline deadline, std::string& out) {
  while (buffer_.size() < n)
    if (const Outcome got = fill(deadline); got != Outcome::ok) return got;
  out.append(buffer_, 0, n);
  buffer_.erase(0, n);
  return Outcome::ok;
}

Connection::Outcome Connection::read_body(const RequestHead& head, std::size_t cap, Deadline deadline,
                                          std::string& out) {
  out.clear();
  const auto coding = head.value("transfer-encoding");
  const auto length = head.value("content-length");
  if (coding) {
    // Both framings at once is how requests are smuggled past a reader.
    if (length || !equal_ignoring_case(*coding, "chunked")) return Outcome::malformed;
    for (;;) {
      std::string line;
      if (const Outcome got = read_line(kMaxChunkLine, deadline, line); got != Outcome::ok)
        return got == Outcome::too_large ? Outcome::malformed : got;
      // The chunk extension is cut off: "2;x=y" leaves "2".
      const std::string_view size_text = trim(std::string_view(line).substr(0, line.find(';')));
      std::size_t size = 0;
      // from_chars takes neither a "0x" prefix nor a sign for an unsigned size. Requiring it to
      // reach the end of the text refuses trailing characters as well.
      const auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
      if (size_text.empty() || ec != std::errc() || end != size_text.data() + size_text.size())
        return ec == std::errc::result_out_of_range ? Outcome::too_large : Outcome::malformed;
      if (size == 0) break;
      // out.size() never exceeds `cap` here, so the subtraction cannot wrap, whereas adding `size`
      // to it could. With a cap of 100 and 64 bytes read, a chunk of hex 40, which is 64, exceeds
      // the 36 left and is refused before its data is read.
      if (size > cap - out.size()) return Outcome::too_large;
      if (const Outcome got = read_exact(size, deadline, out); got != Outcome::ok) return got;
      std::string after;
      // The CRLF after the data has to come next. For size 3 and "abcX" the X is left over, the
      // line is longer than 0 and the body is malformed.
      if (const Outcome got = read_line(0, deadline, after); got != Outcome::ok)
        return got == Outcome::too_large ? Outcome::malformed : got;
    }
    // Trailers are dropped but still have to be read to their empty line, or they would be taken
    // for the start of the next request. The sum limits many short lines, which read_line alone
    // would let pass.
    std::size_t trailers = 0;
    for (;;) {
      std::string line;
      if (const Outcome got = read_line(kMaxTrailerBytes, deadline, line); got != Outcome::ok) return got;
      if (line.empty()) return Outcome::ok;
      trailers += line.size();
      if (trailers > kMaxTrailerBytes) return Outcome::too_large;
    }
  }
  // Without either framing header the request has no body, and nothing is read.
  if (!length) return Outcome::ok;
  std::size_t size = 0;
  const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), size, 10);
  // from_chars passes over all digits even when the number is too big, so a long number goes on to
  // the size check below, while "5x" stops at the x and is malformed.
  if (length->empty() || ec == std::errc::invalid_argument || end != length->data() + length->size())
    return Outcome::malformed;
  if (ec == std::errc::result_out_of_range || size > cap) return Outcome::too_large;
  return read_exact(size, deadline, out);
}

bool Connection::write_all(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    // send may take just a part, so the sent bytes are cut off and the loop goes on with the rest.
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
    // process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// Adds Content-Length and Connection itself, so `headers` should hold neither. The length is what
// lets the reader find the end of the body on a kept connection.
std::string response(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string_view body, bool keep_alive) {
  std::string out = head_lines(status, headers);
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  out += body;
  return out;
}

// No length is announced, so the close of the connection marks the end of the body and it cannot
// be kept for another request.
std::string streaming_head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  return head_lines(status, headers) + "Connection: close\r\n\r\n";
}

}  // namespace plappino::shell::http
