/*
 * Builds crash and hang reports, writes each as one compact JSON object and reads that form back
 * strictly. Backtrace text goes through the crash_frames walk into owned frames, panic_frames puts
 * the place of the panic before them, and panic_report adds the type and the time. Both ways of
 * writing JSON share the crash_frames writer, which sees the report only through views and hands
 * its bytes to a ByteSink. Reading stops at the first field that does not fit and returns no
 * partial report.
 */
#include "maintenance/crash_report.h"

#include <nlohmann/json.hpp>

#include <memory>

#include "base/clock.h"
#include "base/json.h"
#include "maintenance/crash_frames.h"
#include "platform/system_version.h"
#include "store/record_store.h"

namespace plappino::maintenance {

namespace cf = crash_frames;

namespace {

// Copies the text out, because the fixed storage belongs to a walk or a local that ends before the
// report does.
std::optional<std::string> owned(const cf::SymbolText& t) {
  if (!t.present) return std::nullopt;
  return std::string(t.bytes.data(), t.size);
}

// The view points into the given string, so the report has to outlive the write.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

class StringSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  std::string text;
};

// Unwraps a required field or names its key in the failure.
template <class T>
Result<T> need(Field<T> f, std::string_view key) {
  if (f) return std::move(*f);
  return fail("crash record unreadable: " + std::string(key) + " " + field_error_name(f.error()));
}

Result<std::optional<std::string>> optional_text(const Json& obj, std::string_view key) {
  auto f = optional_field(get_string(obj, key));
  if (f) return std::move(*f);
  return fail("crash record unreadable: " + std::string(key) + " " + field_error_name(f.error()));
}

// An empty object is a valid frame with no fields, while null in the list is refused.
Result<Frame> read_frame(const Json& v) {
  if (!v.is_object()) return fail("crash record unreadable: frame is no object");
  Frame f;
  f.module = PLAPPINO_TRY(optional_text(v, "module"));
  f.function = PLAPPINO_TRY(optional_text(v, "function"));
  f.file = PLAPPINO_TRY(optional_text(v, "file"));
  auto line = optional_field(get_u32(v, "line"));
  if (!line) return fail(std::string("crash record unreadable: line ") + field_error_name(line.error()));
  f.line = *line;
  return f;
}

Result<void> write_report_file(const std::filesystem::path& data_dir, std::string_view stem, const Report& report) {
  // A temporary of its own for every write, so two writers (a panic and a
  // fatal signal on another thread) never write into one file together.
  if (!store::write_atomic(data_dir / (std::string(stem) + ".json"), report_json(report), false))
    return fail("Konnte den Fehlerbericht nicht speichern.");
  return {};
}

}  // namespace

bool write_report_json(const Report& report, ByteSink& sink) {
  // Filled by position: six neighbouring members are all string views, so a swapped pair would
  // still compile and put values under wrong keys.
  cf::ReportHeadView head{report.platform, report.process, report.app_version, report.os_version,
                          report.device,   report.type,    view(report.kind),  report.time};
  return cf::write_report(sink, head, report.frames.size(), [&](std::size_t i) {
    const Frame& f = report.frames[i];
    return cf::FrameView{view(f.module), view(f.function), view(f.file), f.line};
  });
}

std::string report_json(const Report& report) {
  StringSink sink;
  // The result can be ignored, as StringSink takes all bytes and the sink is the only source of
  // failure.
  write_report_json(report, sink);
  return std::move(sink.text);
}

Result<Report> read_report_json(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return fail("crash record unreadable: " + doc.error().text);
  const Json& obj = *doc;
  if (!obj.is_object()) return fail("crash record unreadable: no object");
  Report r;
  r.platform = PLAPPINO_TRY(need(get_string(obj, "platform"), "platform"));
  r.process = PLAPPINO_TRY(need(get_string(obj, "process"), "process"));
  r.app_version = PLAPPINO_TRY(need(get_string(obj, "appVersion"), "appVersion"));
  r.os_version = PLAPPINO_TRY(need(get_string(obj, "osVersion"), "osVersion"));
  r.device = PLAPPINO_TRY(need(get_string(obj, "device"), "device"));
  r.type = PLAPPINO_TRY(need(get_string(obj, "type"), "type"));
  r.kind = PLAPPINO_TRY(optional_text(obj, "kind"));
  r.time = PLAPPINO_TRY(need(get_u64(obj, "time"), "time"));
  const Json* frames = PLAPPINO_TRY(need(get_value(obj, "frames"), "frames"));
  if (!frames->is_array()) return fail("crash record unreadable: frames is no list");
  // One unreadable frame rejects the whole record.
  for (const Json& f : *frames) r.frames.push_back(PLAPPINO_TRY(read_frame(f)));
  return r;
}

std::string os_version_from_plist(std::string_view text) {
  constexpr std::string_view kKey = "<key>ProductVersion</key>";
  std::size_t key = text.find(kKey);
  if (key == std::string_view::npos) return "unknown";
  std::string_view after = text.substr(key + kKey.size());
  std::size_t open = after.find("<string>");
  if (open == std::string_view::npos) return "unknown";
  // 8 is the length of "<string>".
  std::string_view value = after.substr(open + 8);
  // Without an end tag find gives npos, and substr then keeps the rest of the text.
  value = value.substr(0, value.find("</string>"));
  std::string kept;
  // Dropped characters do not count towards the 32: "15.2 beta (24C5057p)" becomes "15.2 beta
  // 24C5057p".
  for (char c : cf::trim_white_space(value)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == ' ' || c == '-';
    if (!ok) continue;
    kept.push_back(c);
    if (kept.size() == 32) break;
  }
  return kept.empty() ? "unknown" : kept;
}

std::string os_version() {
  auto text = platform::read_system_version_file();
  return text ? os_version_from_plist(*text) : "unknown";
}

std::optional<std::string> sanitize_symbol(std::string_view text) {
  cf::SymbolText out;
  cf::sanitize_into(text, out);
  return owned(out);
}

std::vector<Frame> frames_from_backtrace(std::string_view text) {
  // On the heap because the walk holds 51 frames of three 200-byte texts, over 30 KB.
  auto walk = std::make_unique<cf::BacktraceWalk>();
  walk->feed(text);
  std::vector<Frame> frames;
  walk->for_each_frame([&](const cf::WalkedFrame& w) {
    frames.push_back(Frame{owned(w.module), owned(w.function), owned(w.file), w.line});
  });
  return frames;
}

std::vector<Frame> panic_frames(std::optional<PanicPlace> place, std::string_view backtrace) {
  std::vector<Frame> frames;
  if (place) {
    Frame at;
    at.file = sanitize_symbol(cf::base_name(place->path));
    if (place->line <= kMaxLine) at.line = static_cast<std::uint32_t>(place->line);
    if (!at.empty()) frames.push_back(std::move(at));
  }
  for (auto& f : frames_from_backtrace(backtrace)) {
    // The place frame counts too, so with one present at most 49 backtrace frames follow.
    if (frames.size() == kMaxFrames) break;
    frames.push_back(std::move(f));
  }
  return frames;
}

// Fields not set here keep the defaults of Report, and kind stays absent.
Report panic_report(std::string os_version, std::vector<Frame> frames) {
  Report r;
  r.os_version = std::move(os_version);
  r.type = "panic";
  r.time = now_secs();
  r.frames = std::move(frames);
  return r;
}

Result<void> write_crash_file(const std::filesystem::path& data_dir, const Report& report) {
  return write_report_file(data_dir, "crash", report);
}

Result<void> write_hang_file(const std::filesystem::path& data_dir, const Report& report) {
  return write_report_file(data_dir, "hang", report);
}

}  // namespace plappino::maintenance
