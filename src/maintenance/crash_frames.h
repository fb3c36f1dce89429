#pragma once
// The heap-free core of the crash records, shared by the ordinary panic
// path and the fatal-signal handler: symbol cleaning, the walk over
// backtrace text and the JSON writer.
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "maintenance/crash_report.h"

namespace plappino::maintenance::crash_frames {

inline constexpr std::size_t kMaxSymbolChars = 200;

// A cleaned text in fixed storage; absent when nothing remained.
struct SymbolText {
  std::array<char, kMaxSymbolChars> bytes{};
  std::uint16_t size = 0;
  bool present = false;

  std::optional<std::string_view> view() const {
    if (!present) return std::nullopt;
    return std::string_view(bytes.data(), size);
  }
};

// `s` without Unicode White_Space at both ends.
std::string_view trim_white_space(std::string_view s) noexcept;

// sanitize_symbol into fixed storage.
void sanitize_into(std::string_view text, SymbolText& out) noexcept;

struct WalkedFrame {
  SymbolText module;
  SymbolText function;
  SymbolText file;
  std::optional<std::uint32_t> line;

  bool empty() const { return !module.present && !function.present && !file.present && !line; }
};

// Walks backtrace text line by line. Keeps at most the frames a report can
// hold; later lines are ignored.
class BacktraceWalk {
 public:
  void feed(std::string_view text) noexcept;
  // Back to the start, in place (the walk is too big for a signal stack).
  void reset() noexcept;
  // The first kMaxFrames kept frames that have at least one field.
  template <class Fn>
  void for_each_frame(Fn&& fn) const {
    std::size_t given = 0;
    for (std::size_t i = 0; i < count_ && given < kMaxFrames; ++i)
      if (!frames_[i].empty()) fn(frames_[i]), ++given;
  }

 private:
  void line(std::string_view l) noexcept;
  void source_line(std::string_view rest) noexcept;
  void symbol_line(std::string_view symbol) noexcept;

  // One slot more than a report holds: the last frame may still be empty.
  std::array<WalkedFrame, kMaxFrames + 1> frames_{};
  std::size_t count_ = 0;
  bool skip_ = true;
  bool full_ = false;
};

// A source line number: decimal digits, one leading "+" allowed, at most
// kMaxLine.
std::optional<std::uint32_t> parse_line_number(std::string_view text) noexcept;
// The text after the last "/" or "\".
std::string_view base_name(std::string_view path) noexcept;

struct FrameView {
  std::optional<std::string_view> module;
  std::optional<std::string_view> function;
  std::optional<std::string_view> file;
  std::optional<std::uint32_t> line;
};

struct ReportHeadView {
  std::string_view platform;
  std::string_view process;
  std::string_view app_version;
  std::string_view os_version;
  std::string_view device;
  std::string_view type;
  std::optional<std::string_view> kind;
  std::uint64_t time = 0;
};

// Compact JSON onto a ByteSink; remembers the first failure of the sink.
class JsonOut {
 public:
  explicit JsonOut(ByteSink& sink) : sink_(sink) {}
  void raw(std::string_view s) {
    if (ok_) ok_ = sink_.write(s);
  }
  void string(std::string_view s) noexcept;
  void number(std::uint64_t n) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, n);
    raw(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
  }
  void key(std::string_view k, bool& first) {
    raw(first ? "\"" : ",\"");
    first = false;
    raw(k);
    raw("\":");
  }
  bool ok() const { return ok_; }

 private:
  ByteSink& sink_;
  bool ok_ = true;
};

void write_frame(JsonOut& out, const FrameView& frame) noexcept;

// The whole report object; `frame_at(i)` gives the i-th FrameView.
template <class FrameAt>
bool write_report(ByteSink& sink, const ReportHeadView& head, std::size_t frame_count, FrameAt&& frame_at) {
  JsonOut out(sink);
  bool first = true;
  out.raw("{");
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"platform", head.platform},     {"process", head.process}, {"appVersion", head.app_version},
      {"osVersion", head.os_version}, {"device", head.device},   {"type", head.type}};
  for (auto [k, v] : texts) {
    out.key(k, first);
    out.string(v);
  }
  if (head.kind) {
    out.key("kind", first);
    out.string(*head.kind);
  }
  out.key("time", first);
  out.number(head.time);
  out.key("frames", first);
  out.raw("[");
  for (std::size_t i = 0; i < frame_count; ++i) {
    if (i > 0) out.raw(",");
    write_frame(out, frame_at(i));
  }
  out.raw("]}");
  return out.ok();
}

}  // namespace plappino::maintenance::crash_frames
