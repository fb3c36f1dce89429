/*
 * Looks for the system's newest unseen crash report of the program and stores it as crash.json.
 * take_system_crash_report drives the pass: it reads the marker, lets newest_unseen choose a file,
 * has convert_system_report build a Report, moves the marker and writes the record. The marker in
 * the data folder is the only state kept between passes, and a report counts as unseen when its
 * modification time is later. Names, symbols and versions taken from a report are filtered before
 * they enter the record.
 */
#include "maintenance/system_crash_reports.h"

#include <sys/stat.h>

#include <charconv>
#include <fstream>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/unicode.h"
#include "base/whole_file.h"
#include "server/environment.h"

namespace plappino::maintenance {
namespace {

constexpr std::string_view kMarkerName = "native-crash-seen";
constexpr std::string_view kReportPrefix = "voxhafen-desktop-";
constexpr std::string_view kReportSuffix = ".ips";

bool is_program_report(const std::string& name) {
  return name.size() >= kReportPrefix.size() && name.starts_with(kReportPrefix) && name.ends_with(kReportSuffix) &&
         server::is_valid_utf8(name);
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string hex(std::uint64_t n) {
  // A 64-bit number has at most 16 hexadecimal digits, so the buffer always suffices. to_chars
  // writes no terminator, so the string ends at r.ptr.
  char digits[17];
  auto r = std::to_chars(digits, digits + sizeof digits, n, 16);
  return std::string(digits, r.ptr);
}

// Turns an absent member into a null pointer, so the callers below can test for it in one step.
const Json* member(const Json& obj, std::string_view key) {
  auto v = get_value(obj, key);
  return v ? *v : nullptr;
}

std::optional<std::string> text_member(const Json& obj, std::string_view key) {
  auto v = get_string(obj, key);
  return v ? std::optional(*v) : std::nullopt;
}

std::optional<std::uint64_t> index_member(const Json& obj, std::string_view key) {
  auto v = get_u64(obj, key);
  return v ? std::optional(*v) : std::nullopt;
}

struct Candidate {
  std::uint64_t time = 0;
  std::filesystem::path path;
};

// The newest report of the program strictly after `seen`; a later entry wins a tie.
std::optional<Candidate> newest_unseen(const std::filesystem::path& folder, std::uint64_t seen) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<Candidate> best;
  for (const auto& entry : it) {
    if (!is_program_report(entry.path().filename().string())) continue;
    auto time = modified_secs(entry.path());
    // The comparison is strict because the marker holds the time of the last report dealt with; an
    // equal time would pick that same report again.
    if (!time || time->first <= seen) continue;
    std::error_code size_ec;
    auto size = std::filesystem::file_size(entry.path(), size_ec);
    // Skipping an oversized file here, before the choice, lets an older report of acceptable size
    // still be chosen.
    if (size_ec || size > kMaxSystemReportBytes) continue;
    if (!best || time->first >= best->time) best = Candidate{time->first, entry.path()};
  }
  return best;
}

}  // namespace

std::filesystem::path system_report_folder() {
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / "Library" / "Logs" / "DiagnosticReports";
}

std::optional<std::pair<std::uint64_t, std::filesystem::path>> modified_secs(const std::filesystem::path& path) {
  struct stat st {};
  // A negative time would become a huge one in the unsigned type and would rank as the newest
  // report.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return std::pair(static_cast<std::uint64_t>(st.st_mtim.tv_sec), path);
}

std::string filter_app_version(std::string_view text) {
  std::string kept;
  for (char c : text) {
    bool ok = c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) continue;
    kept.push_back(c);
    // Stops after 32 kept characters; dropped ones do not count. "1.4.0 (812)" becomes "1.4.0812".
    if (kept.size() == 32) break;
  }
  return kept;
}

// A frame with missing or unusable parts is still added, with the fields it lacks left unset, so
// the positions in the stack stay right.
std::vector<Frame> ips_frames(const Json& frames, const Json* used_images) {
  std::vector<Frame> out;
  if (!frames.is_array()) return out;
  for (const Json& f : frames) {
    if (out.size() == kMaxFrames) break;
    Frame frame;
    auto image = index_member(f, "imageIndex");
    // The index comes from the report, so it is checked against the list before use. Otherwise the
    // frame has no module.
    if (image && used_images && used_images->is_array() && *image < used_images->size())
      if (auto name = text_member((*used_images)[*image], "name")) frame.module = sanitize_symbol(*name);
    if (auto symbol = text_member(f, "symbol")) {
      // Cuts at the first "(", so "-[NSView display:] (in AppKit)" loses its addition. Without a
      // bracket, find gives npos and the whole symbol stays.
      frame.function = sanitize_symbol(std::string_view(*symbol).substr(0, symbol->find('(')));
    } else {
      // A frame without a symbol shows its offset in the image: 4660 becomes "0x1234", and a
      // missing offset becomes "0x0".
      frame.function = sanitize_symbol("0x" + hex(index_member(f, "imageOffset").value_or(0)));
    }
    out.push_back(std::move(frame));
  }
  return out;
}

std::optional<Report> convert_system_report(std::string_view text, std::uint64_t time) {
  // The first line is the header and everything behind it the body, each a JSON document of its
  // own. Both must parse, even though the header supplies just the app version.
  std::size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  auto header = parse_strict(text.substr(0, line_end));
  auto body = parse_strict(text.substr(line_end + 1));
  if (!header || !body) return std::nullopt;
  const Json* exception = member(*body, "exception");
  if (!exception) return std::nullopt;
  auto type = text_member(*exception, "type");
  if (!type) return std::nullopt;
  std::string exception_text = *type;
  // With a signal the type reads "EXC_CRASH:SIGABRT". A signal that is not text is left out.
  if (auto signal = text_member(*exception, "signal")) exception_text += ":" + *signal;
  auto sanitized_type = sanitize_symbol(exception_text);
  if (!sanitized_type) return std::nullopt;
  auto faulting = index_member(*body, "faultingThread");
  const Json* threads = member(*body, "threads");
  // The thread index is checked against the list before it is used below.
  if (!faulting || !threads || !threads->is_array() || *faulting >= threads->size()) return std::nullopt;
  const Json* frames = member((*threads)[*faulting], "frames");
  if (!frames || !frames->is_array()) return std::nullopt;

  Report report;
  report.app_version = filter_app_version(text_member(*header, "app_version").value_or(""));
  if (report.app_version.empty()) report.app_version = std::string(kReportAppVersion);
  // This is the version of the system running now; the report's own data is not consulted for it.
  report.os_version = os_version();
  report.type = std::move(*sanitized_type);
  report.time = time;
  report.frames = ips_frames(*frames, member(*body, "usedImages"));
  return report;
}

std::optional<std::uint64_t> read_seen_marker(const std::filesystem::path& data_dir) {
  auto text = read_text(data_dir / kMarkerName);
  if (!text) return std::nullopt;
  std::string trimmed = trim_unicode(*text);
  std::string_view digits = trimmed;
  // from_chars accepts no "+", so one is taken off by hand. The next character must be a digit,
  // which refuses "+" alone, "++1" and "-5".
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Refuses numbers beyond 64 bits and trailing characters such as in "12a".
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void write_seen_marker(const std::filesystem::path& data_dir, std::uint64_t secs) {
  // The old content is replaced whole. The stream's state is not looked at, so a failed write goes
  // unnoticed.
  std::ofstream(data_dir / kMarkerName, std::ios::binary | std::ios::trunc) << secs;
}

void take_system_crash_report(const std::filesystem::path& data_dir, const std::filesystem::path& report_folder) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as a waiting record. The
  // marker then jumps to now, and system reports up to this moment are not converted later. If the
  // status can't be read, the pass goes on.
  if (std::filesystem::symlink_status(data_dir / "crash.json", ec).type() != std::filesystem::file_type::not_found &&
      !ec) {
    write_seen_marker(data_dir, now_secs());
    return;
  }
  auto marker = read_seen_marker(data_dir);
  const std::uint64_t now = now_secs();
  // Without a marker the search reaches back seven days: at 1765000000 it starts from 1764395200.
  // The comparison keeps the unsigned subtraction from wrapping on a clock near zero.
  const std::uint64_t seen = marker ? *marker : (now > kUnseenWindowSecs ? now - kUnseenWindowSecs : 0);
  auto chosen = newest_unseen(report_folder, seen);
  std::optional<std::string> text = chosen ? read_text(chosen->path) : std::nullopt;
  if (!text) {
    // The first pass fixes the start of the window, so it does not slide along with later passes.
    // An existing marker stays put, and a report that could not be read remains unseen.
    if (!marker) write_seen_marker(data_dir, seen);
    return;
  }
  auto report = convert_system_report(*text, chosen->time);
  // The marker moves even when the conversion failed, or the same unusable report would be chosen
  // on each pass. Older unseen reports fall behind it as well.
  write_seen_marker(data_dir, chosen->time);
  if (report) (void)write_crash_file(data_dir, *report);
}

}  // namespace plappino::maintenance
