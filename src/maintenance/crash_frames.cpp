#include "maintenance/crash_frames.h"

namespace plappino::maintenance::crash_frames {

namespace {

// Frames that say nothing about the program's own code: the standard
// library, the C++ runtime (its entry, unwinding and throw routines), the
// program's own panic machinery and frames without a name.
constexpr std::string_view kSkippedPrefixes[] = {
    "std::",
    "__gnu_cxx::",
    "__cxxabiv1::",
    "__",
    "<unknown>",
    "plappino::StackTrace::",
    "plappino::Panic::",
    "plappino::panic",
    "plappino::run_guarded",
    "plappino::report_panic",
    "plappino::maintenance::install_panic_hook",
};

bool is_skipped(std::string_view symbol) {
  for (auto prefix : kSkippedPrefixes)
    if (symbol.starts_with(prefix)) return true;
  return false;
}

// One UTF-8 character at the front of `s`: its code point and length; a
// byte that starts no valid character counts as one character.
std::pair<char32_t, std::size_t> decode(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  std::size_t len = 0;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  if (c >= 0xE0 && c <= 0xEF) len = 3;
  if (c >= 0xF0 && c <= 0xF4) len = 4;
  if (len == 0 || len > s.size()) return {0xFFFD, 1};
  char32_t cp = c & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return {0xFFFD, 1};
  return {cp, len};
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) noexcept {
  while (!s.empty()) {
    auto [c, n] = decode(s);
    if (!is_white_space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [c, n] = decode(s.substr(start));
    if (start + n != s.size()) break;  // a broken byte at the end is no white space
    if (!is_white_space(c)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

namespace {

bool is_kept_ascii(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_$.:<>[]()/,+#@&*'-").find(c) != std::string_view::npos;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A trailing "::h" and exactly 16 hexadecimal digits is a symboliser's
// disambiguation hash, not part of the name.
std::string_view without_hash(std::string_view s) {
  std::size_t at = s.rfind("::h");
  if (at == std::string_view::npos || s.size() - (at + 3) != 16) return s;
  for (char c : s.substr(at + 3))
    if (!is_hex(c)) return s;
  return s.substr(0, at);
}

// Where the last scope segment starts (after its "::"), brackets counted so
// a "::" inside a parameter or template list does not split; npos when the
// whole text is one segment.
std::size_t last_separator(std::string_view s) {
  int depth = 0;
  for (std::size_t i = s.size(); i-- > 1;) {
    char c = s[i];
    if (c == ')' || c == '>' || c == '}' || c == ']') ++depth;
    if (c == '(' || c == '<' || c == '{' || c == '[') --depth;
    if (depth == 0 && c == ':' && s[i - 1] == ':') return i - 1;
  }
  return std::string_view::npos;
}

bool is_lambda_segment(std::string_view seg) { return seg.starts_with("{lambda(") && seg.ends_with("}"); }

// Closures are folded into the function that holds them: a trailing
// "{lambda(...)#N}" segment, and the "operator()" that calls one.
std::string_view without_closures(std::string_view s) {
  for (;;) {
    std::size_t sep = last_separator(s);
    if (sep == std::string_view::npos) return s;
    std::string_view seg = s.substr(sep + 2);
    std::string_view rest = s.substr(0, sep);
    if (is_lambda_segment(seg)) {
      s = rest;
      continue;
    }
    std::size_t before = last_separator(rest);
    std::string_view prev = before == std::string_view::npos ? rest : rest.substr(before + 2);
    if (seg == "operator()" && is_lambda_segment(prev)) {
      s = rest;
      continue;
    }
    return s;
  }
}

}  // namespace

void sanitize_into(std::string_view text, SymbolText& out) noexcept {
  std::string_view s = trim_white_space(text);
  std::size_t chars = 0;
  out.size = 0;
  while (!s.empty() && chars < kMaxSymbolChars) {
    auto [c, n] = decode(s);
    char mapped = c == U' ' ? '_' : c < 0x80 && is_kept_ascii(static_cast<char>(c)) ? static_cast<char>(c) : '?';
    out.bytes[out.size++] = mapped;
    s.remove_prefix(n);
    ++chars;
  }
  out.present = out.size > 0;
}

std::optional<std::uint32_t> parse_line_number(std::string_view text) noexcept {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kMaxLine) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string_view base_name(std::string_view path) noexcept {
  std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

void BacktraceWalk::reset() noexcept {
  count_ = 0;
  skip_ = true;
  full_ = false;
}

void BacktraceWalk::feed(std::string_view text) noexcept {
  while (!text.empty() && !full_) {
    std::size_t end = text.find('\n');
    std::string_view l = text.substr(0, end);
    if (l.ends_with('\r')) l.remove_suffix(1);
    line(trim_white_space(l));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void BacktraceWalk::line(std::string_view l) noexcept {
  if (l.starts_with("at ")) {
    source_line(l.substr(3));
    return;
  }
  std::size_t colon = l.find(": ");
  if (colon == std::string_view::npos || colon == 0) return;
  for (char c : l.substr(0, colon))
    if (c < '0' || c > '9') return;
  symbol_line(l.substr(colon + 2));
}

void BacktraceWalk::source_line(std::string_view rest) noexcept {
  if (skip_ || count_ == 0 || frames_[count_ - 1].file.present) return;
  WalkedFrame& frame = frames_[count_ - 1];
  // From the right: column (ignored), line, path; the path keeps any
  // further ":" of its own.
  std::size_t c1 = rest.rfind(':');
  std::optional<std::string_view> line_piece, path;
  if (c1 != std::string_view::npos) {
    std::string_view left = rest.substr(0, c1);
    std::size_t c2 = left.rfind(':');
    line_piece = c2 == std::string_view::npos ? left : left.substr(c2 + 1);
    if (c2 != std::string_view::npos) path = left.substr(0, c2);
  }
  if (path) sanitize_into(base_name(*path), frame.file);
  frame.line = line_piece ? parse_line_number(*line_piece) : std::nullopt;
}

void BacktraceWalk::symbol_line(std::string_view symbol) noexcept {
  if (is_skipped(symbol)) {
    skip_ = true;
    return;
  }
  skip_ = false;
  // A frame left without any field can get none any more: reuse its slot.
  if (count_ > 0 && frames_[count_ - 1].empty()) --count_;
  if (count_ == frames_.size()) {
    full_ = true;
    return;
  }
  WalkedFrame& frame = frames_[count_++];
  frame = WalkedFrame{};
  std::string_view name = without_closures(without_hash(symbol));
  std::size_t sep = name.rfind("::");
  if (sep == std::string_view::npos) {
    sanitize_into(name, frame.function);
  } else {
    sanitize_into(name.substr(0, sep), frame.module);
    sanitize_into(name.substr(sep + 2), frame.function);
  }
}

void JsonOut::string(std::string_view s) noexcept {
  raw("\"");
  std::size_t plain = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* escape = nullptr;
    char hex[7];
    if (c >= 0x80) {
      // A record is UTF-8: a byte that starts no valid character is
      // written as U+FFFD.
      const std::size_t length = decode(s.substr(i)).second;
      if (length == 1) {
        raw(s.substr(plain, i - plain));
        raw("\xEF\xBF\xBD");
        plain = i + 1;
      } else {
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char kDigits[] = "0123456789abcdef";
          hex[0] = '\\', hex[1] = 'u', hex[2] = '0', hex[3] = '0';
          hex[4] = kDigits[c >> 4], hex[5] = kDigits[c & 15], hex[6] = '\0';
          escape = hex;
        }
    }
    if (escape == nullptr) continue;
    raw(s.substr(plain, i - plain));
    raw(escape);
    plain = i + 1;
  }
  raw(s.substr(plain));
  raw("\"");
}

void write_frame(JsonOut& out, const FrameView& frame) noexcept {
  bool first = true;
  out.raw("{");
  const std::pair<std::string_view, const std::optional<std::string_view>*> texts[] = {
      {"module", &frame.module}, {"function", &frame.function}, {"file", &frame.file}};
  for (auto [k, v] : texts) {
    if (!*v) continue;
    out.key(k, first);
    out.string(**v);
  }
  if (frame.line) {
    out.key("line", first);
    out.number(*frame.line);
  }
  out.raw("}");
}

}  // namespace plappino::maintenance::crash_frames
