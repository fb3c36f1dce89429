/*
 * Tests the conversion of system crash reports, the marker file and the whole pass over a report
 * folder. The conversion tests feed texts straight into convert_system_report. The pass tests use
 * a fixture with a fake clock and temporary folders: they place reports with chosen modification
 * times, run take_system_crash_report and then look at crash.json and the marker. File times are
 * set explicitly because the choice of a report rests on them, not on the dates in the file names.
 */
#include "maintenance/system_crash_reports.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>

#include "base/clock.h"
#include "platform/system_version.h"
#include "store/test_folder.h"

namespace plappino::maintenance {
namespace {

// Builds the two-part form the converter expects: the header on the first line, the body behind
// it.
std::string ips(std::string header, std::string body) { return header + "\n" + body; }

void set_mtime(const std::filesystem::path& path, std::uint64_t secs) {
  // Sets access and modification time alike, with no fraction of a second, so comparisons with the
  // marker are exact.
  const timespec times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(SystemReportConversion, ExceptionThreadsAndFrames) {
  // Fixes the version os_version() will report; the reset at the end of the test keeps it from
  // reaching other tests.
  platform::simulate_system_version_file("<key>ProductVersion</key><string>14.5</string>");
  const std::string header = R"j({"app_version":"1.4.0 (812)","bug_type":"309"})j";
  // Thread 1 is the crashed one, so the empty frames of thread 0 must not be used. Its five frames
  // cover a plain symbol, a symbol with a bracketed addition, an image index past the end, a
  // negative index and a symbol of spaces.
  const std::string threads =
      R"j("faultingThread":1,"threads":[{"frames":[]},{"frames":[)j"
      R"j({"imageIndex":0,"symbol":"objc_msgSend","imageOffset":16},)j"
      R"j({"imageIndex":1,"symbol":"-[NSView display:] (in AppKit)"},)j"
      R"j({"imageIndex":7,"imageOffset":4660},)j"
      R"j({"imageIndex":-1},)j"
      R"j({"symbol":"   "}]}],)j"
      R"j("usedImages":[{"name":"libobjc.A.dylib"},{"name":"App Kit"}])j";
  auto report = convert_system_report(
      ips(header, R"j({"exception":{"type":"EXC_CRASH","signal":"SIGABRT"},)j" + threads + "}"), 1234);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->type, "EXC_CRASH:SIGABRT");
  // The space and the brackets are filtered out, which joins the build number to the version.
  EXPECT_EQ(report->app_version, "1.4.0812");
  EXPECT_EQ(report->os_version, "14.5");
  EXPECT_EQ(report->time, 1234u);
  EXPECT_EQ(report->kind, std::nullopt);
  // The third frame has no symbol, so its offset 4660 appears as 0x1234; the fourth has no offset
  // either and gets 0x0. The last has a symbol, though a blank one, so the offset does not step in
  // and both fields stay unset.
  const std::vector<Frame> want = {
      {.module = "libobjc.A.dylib", .function = "objc_msgSend"},
      {.module = "App_Kit", .function = "-[NSView_display:]"},
      {.function = "0x1234"},
      {.function = "0x0"},
      {},
  };
  EXPECT_EQ(report->frames, want);

  struct Case {
    std::string label;
    std::string text;
    std::optional<std::string> type;  // none: no record
  };
  // The first case still converts because a numeric signal is simply left out. Each of the others
  // breaks one thing the converter requires, such as thread index 2 in a list of two.
  const Case cases[] = {
      {"type alone", ips("{}", R"j({"exception":{"type":"EXC_BAD_ACCESS","signal":11},)j" + threads + "}"),
       "EXC_BAD_ACCESS"},
      {"no type", ips("{}", R"j({"exception":{"signal":"SIGSEGV"},)j" + threads + "}"), std::nullopt},
      {"no line feed", R"j({"exception":{"type":"X"}})j", std::nullopt},
      {"header not JSON", ips("Process: Plappino", R"j({"exception":{"type":"X"},)j" + threads + "}"), std::nullopt},
      {"faulting thread past the end",
       ips("{}", R"j({"exception":{"type":"X"},"faultingThread":2,"threads":[{"frames":[]},{"frames":[]}]})j"),
       std::nullopt},
      {"faulting thread not an integer",
       ips("{}", R"j({"exception":{"type":"X"},"faultingThread":0.5,"threads":[{"frames":[]}]})j"), std::nullopt},
      {"frames not a list", ips("{}", R"j({"exception":{"type":"X"},"faultingThread":0,"threads":[{"frames":{}}]})j"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = convert_system_report(c.text, 1);
    EXPECT_EQ(r ? std::optional(r->type) : std::nullopt, c.type) << c.label;
  }
  // The empty header names no version, so the fixed fallback version is expected.
  auto plain = convert_system_report(ips("{}", R"j({"exception":{"type":"X"},)j" + threads + "}"), 1);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->app_version, "1.3.4");
  platform::reset_system_version_file();
}

TEST(SystemReportConversion, AtMostFiftyFrames) {
  std::string frames;
  // The comma goes before each frame except the first, which keeps the list valid JSON.
  for (int i = 0; i < 60; ++i) frames += (i ? "," : "") + std::string(R"j({"symbol":"f"})j");
  auto report =
      convert_system_report(ips("{}", R"j({"exception":{"type":"X"},"faultingThread":0,"threads":[{"frames":[)j" +
                                          frames + "]}]}"),
                            1);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->frames.size(), 50u);
}

TEST(SeenMarker, ReadsOnlyAPlainNumber) {
  store::TestFolder folder;
  // No marker file exists yet in the new folder, which must read as none and not as zero.
  EXPECT_EQ(read_seen_marker(folder.path()), std::nullopt);
  struct Case {
    std::string text;
    std::optional<std::uint64_t> want;
  };
  // The two long numbers are the largest 64-bit value and the one after it, which must be refused
  // and not wrap to 0.
  const Case cases[] = {
      {"1700000000", 1700000000}, {" +42\n", 42},         {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},                {"+", std::nullopt},
      {"-", std::nullopt},        {"-5", std::nullopt},      {"", std::nullopt},
      {"12a", std::nullopt},      {"++1", std::nullopt},     {"1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    store::write_file(folder / "native-crash-seen", c.text);
    EXPECT_EQ(read_seen_marker(folder.path()), c.want) << c.text;
  }
  write_seen_marker(folder.path(), 99);
  // The file held "1 2" from the last case, so this also shows that the old content is cut off:
  // otherwise "992" would remain.
  EXPECT_EQ(store::read_file(folder / "native-crash-seen"), "99");
}

class SystemReportPass : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kNow = 1'765'000'000;
  static constexpr std::uint64_t kDay = 86'400;

  void SetUp() override {
    // The fake clock counts milliseconds, while the marker and the file times are in seconds.
    clock->set_wall_ms(static_cast<std::int64_t>(kNow) * 1000);
    std::filesystem::create_directories(reports);
  }

  void add_report(const std::string& name, std::uint64_t time, std::string type = "EXC_CRASH") {
    store::write_file(reports / name, ips("{}", R"j({"exception":{"type":")j" + type +
                                                     R"j("},"faultingThread":0,"threads":[{"frames":[]}]})j"));
    // The time is set after writing, since writing the file changes it.
    set_mtime(reports / name, time);
  }
  // Gives the type of the stored record, which tells the tests which report was chosen. None means
  // no text or no readable record.
  std::optional<std::string> crash_type() {
    auto text = store::read_file(data / "crash.json");
    if (text.empty()) return std::nullopt;
    auto report = read_report_json(text);
    return report ? std::optional(report->type) : std::nullopt;
  }

  ScopedFakeClock clock;
  store::TestFolder data;
  store::TestFolder home;
  // Initialised from `home`, so it has to be declared after it.
  std::filesystem::path reports = home / "Library/Logs/DiagnosticReports";
};

TEST_F(SystemReportPass, WithoutMarkerOrReportsTheMarkerStartsSevenDaysAgo) {
  take_system_crash_report(data.path(), reports);
  EXPECT_EQ(read_seen_marker(data.path()), kNow - 7 * kDay);
  // Three days later the marker must still hold the first start; a recomputed one would be kNow -
  // 4 * kDay.
  clock->advance_ms(3 * kDay * 1000);
  take_system_crash_report(data.path(), reports);
  EXPECT_EQ(read_seen_marker(data.path()), kNow - 7 * kDay);
  EXPECT_EQ(crash_type(), std::nullopt);
}

TEST_F(SystemReportPass, OnlyTheNewestUnseenIsConverted) {
  // The reports are added out of order, so neither the first nor the last one added is the right
  // answer.
  add_report("voxhafen-desktop-2026-12-11-100000.ips", kNow - 3 * kDay, "OLD");
  add_report("voxhafen-desktop-2026-12-13-100000.ips", kNow - 1 * kDay, "NEWEST");
  add_report("voxhafen-desktop-2026-12-12-100000.ips", kNow - 2 * kDay, "MIDDLE");
  take_system_crash_report(data.path(), reports);
  EXPECT_EQ(crash_type(), "NEWEST");
  EXPECT_EQ(read_seen_marker(data.path()), kNow - kDay);
  // A waiting crash.json would end the next pass early. With it gone, the empty result shows that
  // the two older reports lie behind the marker.
  std::filesystem::remove(data / "crash.json");
  take_system_crash_report(data.path(), reports);
  EXPECT_EQ(crash_type(), std::nullopt);
}

TEST_F(SystemReportPass, OnlyProgramReportsNewerThanTheMarker) {
  write_seen_marker(data.path(), kNow - kDay);
  // Four near misses: a time equal to the marker, a name without the final dash, a capital letter
  // and a wrong ending. None may be converted or move the marker.
  add_report("voxhafen-desktop-at-marker.ips", kNow - kDay, "AT_MARKER");
  add_report("voxhafen-desktop.ips", kNow, "NO_DASH");
  add_report("Voxhafen-desktop-2026.ips", kNow, "CAPITAL");
  add_report("voxhafen-desktop-2026.ips.bak", kNow, "BAK");
  take_system_crash_report(data.path(), reports);
  EXPECT_EQ(crash_type(), std::nullopt);
  EXPECT_EQ(read_seen_marker(data.path()), kNow - kDay);
  // Ten seconds before now is still later than the marker, so this one is taken.
  add_report("voxhafen-desktop-2026-12-14.ips", kNow - 10, "CANDIDATE");
  take_system_crash_report(data.path(), reports);
  EXPECT_EQ(crash_type(), "CANDIDATE");
}

TEST_F(SystemReportPass, UnconvertibleReportStillMovesTheMarker) {
  // Without a line feed the text can't be split into header and body, so the conversion gives
  // none.
  store::write_file(reports / "voxhafen-desktop-x.ips", "no line feed");
  set_mtime(reports / "voxhafen-desktop-x.ips", kNow - 5);
  take_system_crash_report(data.path(), reports);
  EXPECT_EQ(crash_type(), std::nullopt);
  EXPECT_EQ(read_seen_marker(data.path()), kNow - 5);
}

TEST_F(SystemReportPass, OversizedReportIsPassedOver) {
  add_report("voxhafen-desktop-small.ips", kNow - 20, "SMALL");
  add_report("voxhafen-desktop-big.ips", kNow - 10, "BIG");
  // One byte above the limit is enough to be passed over. Resizing changes the modification time,
  // so it is set again below.
  std::filesystem::resize_file(reports / "voxhafen-desktop-big.ips", kMaxSystemReportBytes + 1);
  set_mtime(reports / "voxhafen-desktop-big.ips", kNow - 10);
  take_system_crash_report(data.path(), reports);
  // The older report wins because the size is checked before the times are compared.
  EXPECT_EQ(crash_type(), "SMALL");
}

TEST_F(SystemReportPass, WaitingCrashRecordMeansNothingIsConverted) {
  add_report("voxhafen-desktop-new.ips", kNow - 10, "SYSTEM");
  // The content is no valid record; that the file exists is enough to stop the pass.
  store::write_file(data / "crash.json", "own");
  take_system_crash_report(data.path(), reports);
  EXPECT_EQ(store::read_file(data / "crash.json"), "own");
  // The marker is now later than the report at kNow - 10, so that report will not be converted in
  // a later pass either.
  EXPECT_EQ(read_seen_marker(data.path()), kNow);
}

}  // namespace
}  // namespace plappino::maintenance
