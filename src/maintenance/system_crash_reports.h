#pragma once
// The system's own crash reports of the program: the newest one not seen
// before becomes crash.json, and native-crash-seen remembers up to which
// time the system's reports were dealt with.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "maintenance/crash_report.h"

namespace plappino::maintenance {

inline constexpr std::uint64_t kUnseenWindowSecs = 604'800;  // seven days
// A system report larger than this is passed over: the reader keeps it whole in memory.
inline constexpr std::uintmax_t kMaxSystemReportBytes = 4 * 1024 * 1024;

// $HOME (empty when unset) joined with Library/Logs/DiagnosticReports.
std::filesystem::path system_report_folder();

// The file's modification time in whole seconds since 1970, with the path;
// none when unreadable or before 1970.
std::optional<std::pair<std::uint64_t, std::filesystem::path>> modified_secs(const std::filesystem::path& path);

// Its ".", ASCII digit and ASCII letter characters, at most 32.
std::string filter_app_version(std::string_view text);

// The frames of the crashed thread (at most 50) with their image names.
std::vector<Frame> ips_frames(const Json& frames, const Json* used_images);

// A system report text (header line, body) as a Report of `time`; none
// when it is not one.
std::optional<Report> convert_system_report(std::string_view text, std::uint64_t time);

// The marker's time: trimmed, decimal, one leading "+" allowed; none for
// anything else or a missing file.
std::optional<std::uint64_t> read_seen_marker(const std::filesystem::path& data_dir);
void write_seen_marker(const std::filesystem::path& data_dir, std::uint64_t secs);

// Converts the newest unseen system report of `report_folder` into
// crash.json of `data_dir` (unless one waits already) and moves the marker.
// Every file-system failure is swallowed.
void take_system_crash_report(const std::filesystem::path& data_dir, const std::filesystem::path& report_folder);

}  // namespace plappino::maintenance
