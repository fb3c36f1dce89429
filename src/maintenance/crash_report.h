#pragma once
// Crash and hang report records: the Report with its stack frames, its
// compact JSON form (the same on disk and on the wire), the system version
// text, the cleaning of symbol texts, and the crash hook that turns a panic
// or a fatal signal on any thread into crash.json.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "base/result.h"
#include "server/records.h"

namespace plappino::maintenance {

inline constexpr std::string_view kReportAppVersion = kAppVersion;
// Frames of one report at most, innermost first.
inline constexpr std::size_t kMaxFrames = 50;
// Source lines above this are not believed.
inline constexpr std::uint32_t kMaxLine = 10'000'000;

// One stack frame of a report, innermost first; the server reads the same record.
using Frame = server::Frame;

// The system the reports come from, as the server sorts them.
inline constexpr std::string_view kReportPlatform = "linux";

struct Report {
  std::string platform = std::string(kReportPlatform);
  std::string process = "app";
  std::string app_version = std::string(kReportAppVersion);
  std::string os_version;
  std::string device = "computer";
  std::string type;
  std::optional<std::string> kind;
  std::uint64_t time = 0;
  std::vector<Frame> frames;

  bool operator==(const Report&) const = default;
};

// Where write_report_json puts its bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes could not be taken.
  virtual bool write(std::string_view bytes) = 0;
};

// One compact object, keys in field order, absent values left out (never
// null). Fails only when the sink fails.
bool write_report_json(const Report& report, ByteSink& sink);
std::string report_json(const Report& report);

// The strict reader of the same form: every key but `kind` required; `kind`
// and frame keys may be absent or null; unknown keys skipped; a duplicate
// key, a wrong type, a line outside 32 bits or trailing text make the whole
// record unreadable (the failure text is technical, for logs).
Result<Report> read_report_json(std::string_view text);

// The system version ("14.5"), "unknown" when there is none.
std::string os_version();
// The version text of a system version file's text.
std::string os_version_from_plist(std::string_view text);

// Trims Unicode white space, then keeps the first 200 characters with a
// blank as "_", ASCII letters, digits and _$.:<>[]()/,+#@&*'- as they are
// and every other character as "?". Nothing when nothing remains.
std::optional<std::string> sanitize_symbol(std::string_view text);

// The frames of a backtrace text ("<index>: <symbol>" lines, each
// optionally followed by "at <path>:<line>:<column>"): standard library,
// runtime and crash machinery frames skipped, names split into module and
// function. Frames with no field are left out.
std::vector<Frame> frames_from_backtrace(std::string_view text);

// Where a panic was raised.
struct PanicPlace {
  std::string_view path;
  std::uint64_t line = 0;
};

// The frames of a panic: the frame of its place (when that has any field)
// before the frames of the backtrace, at most kMaxFrames.
std::vector<Frame> panic_frames(std::optional<PanicPlace> place, std::string_view backtrace);

// A "panic" report of now with `frames`.
Report panic_report(std::string os_version, std::vector<Frame> frames);

// Writes `report` as crash.json in `data_dir` through a temporary of its
// own and a rename, so a reader sees the old or the new record whole.
Result<void> write_crash_file(const std::filesystem::path& data_dir, const Report& report);
// The same for hang.json.
Result<void> write_hang_file(const std::filesystem::path& data_dir, const Report& report);

// Installs the crash hook: a panic of any guarded thread or task, a
// std::terminate and a fatal signal write crash.json in `data_dir` first,
// then the handler that was there before runs. Called once at start of the
// windowed application; a later call only changes folder and version.
void install_panic_hook(const std::filesystem::path& data_dir, const std::string& os_version);

}  // namespace plappino::maintenance
