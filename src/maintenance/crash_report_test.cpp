/*
 * Checks symbol cleaning, the JSON form in both directions, the system version text, the backtrace
 * walk and the report files, all through the public functions of crash_report.h. Many tests run a
 * table of inputs and expected results and print the input on failure. The JSON and file tests
 * start from one sample report with a fixed time, so whole texts can be compared. Clock and system
 * version file are replaced where a test needs a known value, and file tests work in a temporary
 * folder of their own.
 */
#include "maintenance/crash_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "platform/system_version.h"

namespace plappino::maintenance {
namespace {

// Gives a literal the optional type of the Frame fields, so it can stand beside std::nullopt in
// the same braces.
std::optional<std::string> some(std::string s) { return s; }

TEST(SanitizeSymbol, CleansEachCharacter) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Each character maps to one output character: the two-byte "ö" and "ß" give one "?" each. Only
  // a plain blank becomes "_"; a tab inside the text is white space too, but it is not at an end,
  // so it turns into "?".
  const Case cases[] = {
      {"  -[NSApplication run]  ", "-[NSApplication_run]"},
      {"a;b", "a?b"},
      {"Größe", "Gr??e"},
      {"tab\there", "tab?here"},
      {"\"q\\", "?q?"},
      {"keep_$.:<>[]()/,+#@&*'-", "keep_$.:<>[]()/,+#@&*'-"},
      {"\xC2\xA0\xE2\x80\x83 name\u3000", "name"},  // Unicode white space trimmed
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_symbol(c.in), c.out) << c.in;
}

TEST(SanitizeSymbol, KeepsTheFirst200Characters) {
  EXPECT_EQ(sanitize_symbol(std::string(300, 'x')), std::string(200, 'x'));
  // Characters, not bytes: 250 umlauts give 200 "?".
  std::string umlauts;
  // 500 bytes in all, so a limit counted in bytes would stop after 100 characters.
  for (int i = 0; i < 250; ++i) umlauts += "ü";
  EXPECT_EQ(sanitize_symbol(umlauts), std::string(200, '?'));
}

Report sample_report() {
  Report r;
  r.os_version = "14.5";
  r.type = "panic";
  r.time = 1700000000;
  // One full frame, one with only a function and one with nothing, so the JSON tests see present,
  // partly absent and wholly absent fields.
  r.frames = {Frame{some("plappino::audio"), some("start"), some("mic.cpp"), 218},
              Frame{std::nullopt, some("0x1f"), std::nullopt, std::nullopt}, Frame{}};
  return r;
}

TEST(ReportJson, IsCompactInFieldOrderWithoutNull) {
  // The version is written out here, so this text has to change together with kAppVersion.
  EXPECT_EQ(report_json(sample_report()),
            R"({"platform":"linux","process":"app","appVersion":"1.3.4","osVersion":"14.5","device":"computer",)"
            R"("type":"panic","time":1700000000,"frames":[{"module":"plappino::audio","function":"start",)"
            R"("file":"mic.cpp","line":218},{"function":"0x1f"},{}]})");
  Report hang = sample_report();
  hang.type = "AppHang";
  hang.kind = "hang";
  hang.frames.clear();
  // The kind has its place between type and time, and appears only when it is set.
  EXPECT_NE(report_json(hang).find(R"("type":"AppHang","kind":"hang","time":)"), std::string::npos);
}

TEST(ReportJson, EscapesTexts) {
  Report r = sample_report();
  // The "ü" is no hexadecimal digit, so the \x01 escape ends before it.
  r.type = "EXC \"BAD\"\\\n\x01ü";
  r.frames.clear();
  EXPECT_NE(report_json(r).find(R"("type":"EXC \"BAD\"\\\n\u0001ü")"), std::string::npos);
}

TEST(ReportJson, TextsAreValidUtf8) {
  Report r = sample_report();
  r.os_version = "14\xFF.5";
  // C3 needs a continuation byte but meets "(", so it alone is replaced and "(" is kept. E2 82 is
  // cut short by a blank and gives two replacements, one per byte. The U+FFFD already in the text
  // passes unchanged.
  r.type = "a\xC3(b\xE2\x82 \xEF\xBF\xBD ü";
  // C0 can start no valid character and AF is a lone continuation byte, so each is replaced
  // separately.
  r.frames = {Frame{"m\xC0\xAF", std::nullopt, std::nullopt, std::nullopt}};
  const std::string text = report_json(r);
  EXPECT_NE(text.find("\"osVersion\":\"14\xEF\xBF\xBD.5\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"type\":\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD \xC3\xBC\""),
            std::string::npos)
      << text;
  // The strict reader must accept the repaired text, which it could not be relied on to do with
  // the raw bytes.
  auto back = read_report_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->frames[0].module, "m\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ReportJson, FailsOnlyWhenTheSinkFails) {
  struct Refusing : ByteSink {
    int left;
    explicit Refusing(int n) : left(n) {}
    // Takes `left` writes and refuses from then on.
    bool write(std::string_view) override { return left-- > 0; }
  };
  // The first sink fails at once, the second in the middle of the record, since the sample needs
  // more than ten writes. Later successful writes could not hide the failure, because the writer
  // keeps the first one.
  Refusing never(0), late(10);
  EXPECT_FALSE(write_report_json(sample_report(), never));
  EXPECT_FALSE(write_report_json(sample_report(), late));
  struct Taking : ByteSink {
    bool write(std::string_view) override { return true; }
  } taking;
  EXPECT_TRUE(write_report_json(sample_report(), taking));
}

TEST(ReadReportJson, ReadsWhatWasWritten) {
  Report r = sample_report();
  r.kind = "hang";
  // Compares all fields, including the empty third frame, which must come back as an entry and not
  // vanish.
  EXPECT_EQ(read_report_json(report_json(r)), r);
}

TEST(ReadReportJson, NullAndMissingOptionalsAndUnknownKeysAreFine) {
  // White space after the object is allowed, unlike other trailing text. The platform is not
  // compared with this program's own, so a different one reads fine.
  auto r = read_report_json(
      R"({"platform":"macos","process":"app","appVersion":"1.0","osVersion":"x","device":"computer",)"
      R"("type":"panic","kind":null,"time":5,"extra":[1],"frames":[{"module":null,"line":null,"x":1},{}]} )"
      "\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->kind);
  ASSERT_EQ(r->frames.size(), 2u);
  // Null fields and an unknown key leave the frame as empty as {} does.
  EXPECT_TRUE(r->frames[0].empty());
}

TEST(ReadReportJson, RejectsMalformedRecords) {
  // Ends after a comma with the object still open, so each case adds only the part that is wrong.
  // Cases with a bad platform or no object at all are written out whole.
  const std::string head =
      R"({"platform":"macos","process":"app","appVersion":"1.0","osVersion":"x","device":"computer","type":"panic",)";
  const std::string cases[] = {
      head + R"("time":5})",                                              // frames missing
      head + R"("frames":[]})",                                           // time missing
      head + R"("time":5,"frames":[{"line":1,"line":2}]})",               // duplicate key in a frame
      head + R"("time":5,"frames":[{"line":4294967296}]})",               // line above 32 bits
      head + R"("time":5,"frames":[{"line":-1}]})",
      head + R"("time":5,"frames":[{"line":7.5}]})",
      head + R"("time":5,"frames":[{"file":3}]})",
      head + R"("time":5,"frames":[null]})",
      head + R"("time":5,"frames":{}})",
      head + R"("time":-5,"frames":[]})",
      head + R"("time":5,"kind":1,"frames":[]})",
      head + R"("time":5,"frames":[]} x)",                                // trailing text
      R"({"platform":null,"process":"app","appVersion":"1","osVersion":"x","device":"c","type":"p","time":5,"frames":[]})",
      R"({"process":"app","appVersion":"1","osVersion":"x","device":"c","type":"p","time":5,"frames":[]})",
      "[]",
      "",
  };
  for (const auto& c : cases) EXPECT_FALSE(read_report_json(c)) << c;
}

TEST(OsVersion, ReadsTheProductVersionOfThePropertyList) {
  // Puts a ProductName entry with its own string first, so a reader taking the first <string> of
  // the text would return "x".
  auto plist = [](std::string value) {
    return "<plist><dict><key>ProductName</key><string>x</string>\n<key>ProductVersion</key>\n\t<string>" + value +
           "</string></dict></plist>";
  };
  struct Case {
    std::string text;
    std::string version;
  };
  // The 40 digits are cut to 32. "()" has text but no character that is kept, so it ends as
  // "unknown" just like an empty value.
  const Case cases[] = {
      {plist("14.5"), "14.5"},
      {plist("  15.1.1 \n"), "15.1.1"},
      {plist("15.2 beta (24C5057p)"), "15.2 beta 24C5057p"},
      {plist("1234567890123456789012345678901234567890"), "12345678901234567890123456789012"},
      {plist("()"), "unknown"},
      {plist(""), "unknown"},
      {"<key>ProductVersion</key><string>13.0", "13.0"},  // no end tag: to the end of the text
      {"<key>ProductName</key><string>14.5</string>", "unknown"},
      {"<key>ProductVersion</key> 14.5", "unknown"},
      {"", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_version_from_plist(c.text), c.version) << c.text;
}

TEST(OsVersion, ComesFromTheSystemVersionFile) {
  platform::simulate_system_version_file(
      "<plist><dict><key>ProductVersion</key><string>14.6</string></dict></plist>");
  EXPECT_EQ(os_version(), "14.6");
  // Stands for a system version file that gives no text.
  platform::simulate_system_version_file(std::nullopt);
  EXPECT_EQ(os_version(), "unknown");
  // Has to come before the last check, which would otherwise still see the simulated file.
  platform::reset_system_version_file();
  // This machine's own version is read and cleaned like any other.
  std::string real = os_version();
  EXPECT_FALSE(real.empty());
  EXPECT_LE(real.size(), 32u);
}

TEST(FramesFromBacktrace, WorkedExamples) {
  // Frame 0 loses its hash first and then both lambda segments, which leaves
  // plappino::audio::start; its second "at" line is ignored because the file is already set. Frame
  // 1 ends in "\r\n", and the carriage return must not reach the name. Frames 2, 5 and 6 are
  // skipped, and the "at" lines below 2 and 5 go with them.
  std::string text =
      "   0: plappino::audio::start::{lambda()#1}::{lambda(int)#2}::h0123456789abcdef\n"
      "             at /work/src/audio/mic.cpp:218:17\n"
      "             at /work/src/audio/other.cpp:1:1\n"
      "   1: plappino::(anonymous namespace)::run\r\n"
      "   2: std::thread::_State_impl::_M_run\n"
      "             at /usr/include/c++/12/thread:99:5\n"
      "   3: plappino::worker::h0123456789abcde\n"
      "   4: start_thread\n"
      "   5: <unknown>\n"
      "             at lost.cpp:5:5\n"
      "   6: __clone3\n";
  std::vector<Frame> expected = {
      Frame{some("plappino::audio"), some("start"), some("mic.cpp"), 218},
      Frame{some("plappino::(anonymous_namespace)"), some("run"), std::nullopt, std::nullopt},
      // Not a hash: one digit short.
      Frame{some("plappino::worker"), some("h0123456789abcde"), std::nullopt, std::nullopt},
      Frame{std::nullopt, some("start_thread"), std::nullopt, std::nullopt},
  };
  EXPECT_EQ(frames_from_backtrace(text), expected);
}

TEST(FramesFromBacktrace, SourceLineRules) {
  struct Case {
    std::string at;
    std::optional<std::string> file;
    std::optional<std::uint32_t> line;
  };
  // The location is split from the right, so the colon after a drive letter stays in the path. A
  // line that is too high or no number is dropped while the file stays. A path ending in "/" has
  // no base name, so only the line remains. With one colon the piece before it is the line, and
  // with none nothing is taken.
  const Case cases[] = {
      {"at C:\\src\\main.cpp:12:3", "main.cpp", 12},
      {"at /src/main.cpp:+12:3", "main.cpp", 12},
      {"at /src/main.cpp:10000000:1", "main.cpp", 10000000},
      {"at /src/main.cpp:10000001:1", "main.cpp", std::nullopt},
      {"at /src/main.cpp:x:1", "main.cpp", std::nullopt},
      {"at /src/dir/:7:1", std::nullopt, 7},
      {"at 12:3", std::nullopt, 12},
      {"at 3", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto frames = frames_from_backtrace("0: plappino::f\n" + c.at + "\n");
    // Stops here when the frame is missing, as the next checks index it. The function name alone
    // keeps the frame, even when the "at" line yields nothing.
    ASSERT_EQ(frames.size(), 1u) << c.at;
    EXPECT_EQ(frames[0].file, c.file) << c.at;
    EXPECT_EQ(frames[0].line, c.line) << c.at;
  }
}

TEST(FramesFromBacktrace, SourceLinesAfterASkippedSymbolNeverAttachToTheFrameBefore) {
  // Skipping lasts until the next symbol that is kept. The line that is no frame does not end it,
  // so the second source line is dropped as well.
  auto frames = frames_from_backtrace(
      "0: plappino::keep\n"
      "1: std::sort\n"
      "at /src/sort.h:1:1\n"
      "not a frame line\n"
      "at /src/still_skipped.cpp:2:2\n");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(frames[0].file);
}

TEST(PanicFrames, PlaceFrameFirstAndFiftyAtMost) {
  std::string text;
  // Ten more than a report holds, with numbered names that show where the cut falls.
  for (int i = 0; i < 60; ++i) text += std::to_string(i) + ": plappino::f" + std::to_string(i) + "\n";
  auto frames = panic_frames(PanicPlace{"/src/app/main.cpp", 42}, text);
  ASSERT_EQ(frames.size(), 50u);
  EXPECT_EQ(frames[0], (Frame{std::nullopt, std::nullopt, some("main.cpp"), 42}));
  EXPECT_EQ(frames[1].function, "f0");
  // The place takes the first of the 50 slots, leaving 49 for f0 to f48. Without a place all 50
  // come from the backtrace.
  EXPECT_EQ(frames[49].function, "f48");
  EXPECT_EQ(frames_from_backtrace(text).size(), 50u);
}

TEST(PanicFrames, PlaceWithoutUsableFieldsIsLeftOut) {
  // The path ends in "/", so its base name is empty, and the line is one above kMaxLine. Neither
  // field remains, and the backtrace frame moves to the front.
  auto frames = panic_frames(PanicPlace{"/src/dir/", 10'000'001}, "0: plappino::f\n");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].function, "f");
  // One usable field is enough to keep the place frame.
  auto no_line = panic_frames(PanicPlace{"main.cpp", 10'000'001}, "");
  ASSERT_EQ(no_line.size(), 1u);
  EXPECT_EQ(no_line[0], (Frame{std::nullopt, std::nullopt, some("main.cpp"), std::nullopt}));
}

TEST(PanicReport, FixedFieldsAndTheTimeOfNow) {
  // The fake clock counts milliseconds and the report whole seconds, so the last 456 are cut off.
  ScopedFakeClock clock(1'700'000'123'456);
  Report r = panic_report("14.5", {});
  EXPECT_EQ(r.platform, "linux");
  EXPECT_EQ(r.process, "app");
  EXPECT_EQ(r.app_version, "1.3.4");
  EXPECT_EQ(r.device, "computer");
  EXPECT_EQ(r.type, "panic");
  EXPECT_FALSE(r.kind);
  EXPECT_EQ(r.time, 1'700'000'123u);
}

// Gives each test an empty folder named after the random seed and the test, so two tests of one
// run do not share files.
class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("crash_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run may have left, as a stray file would break the check of the
    // folder's contents.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // A file that cannot be opened reads as an empty text, which then fails the comparison with the
  // expected JSON.
  std::string read(const std::string& name) {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
};

TEST_F(ReportFiles, CrashFileReplacesTheOldOneWhole) {
  Report first = sample_report();
  ASSERT_TRUE(write_crash_file(dir, first));
  Report second = sample_report();
  // Makes the second record shorter than the first, so leftover bytes of the old one would show.
  second.frames.clear();
  ASSERT_TRUE(write_crash_file(dir, second));
  EXPECT_EQ(read("crash.json"), report_json(second));
  // Has to run before the hang file is written, because it allows crash.json only.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "crash.json") << "no temporary stays";
  ASSERT_TRUE(write_hang_file(dir, first));
  EXPECT_EQ(read("hang.json"), report_json(first));
}

TEST_F(ReportFiles, MissingFolderIsAFailure) {
  // The folder is not created on the way; the caller gets the failure instead.
  EXPECT_FALSE(write_crash_file(dir / "missing", sample_report()));
}

}  // namespace
}  // namespace plappino::maintenance
