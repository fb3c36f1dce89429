#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/guarded.h"
#include "maintenance/crash_report.h"

// Named (not anonymous) so the frames carry their names in reports.
namespace plappino::maintenance::hook_test {

[[gnu::noinline]] void fail_deep_inside() { throw std::logic_error("geheimer Inhalt"); }

[[gnu::noinline, gnu::no_sanitize("undefined")]] void write_through_null(volatile int* p) { *p = 1; }
// Read at run time, so the compiler cannot see the null and fold the write.
int* volatile g_null = nullptr;

volatile bool g_stop_recursing = false;
[[gnu::noinline]] int recurse_deeply(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (g_stop_recursing) return 0;
  return recurse_deeply(depth + 1) + pad[0];
}

}  // namespace plappino::maintenance::hook_test

namespace plappino::maintenance {
namespace {

// The same path in a death-test child, which runs the test body anew.
std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("plappino_panic_hook_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

Result<Report> read_crash(const std::filesystem::path& dir) {
  std::ifstream in(dir / "crash.json");
  if (!in) return fail("no crash.json");
  std::stringstream s;
  s << in.rdbuf();
  return read_report_json(s.str());
}

bool has_frame(const Report& r, std::string_view module, std::string_view function) {
  for (const auto& f : r.frames)
    if (f.module == module && f.function == function) return true;
  return false;
}

TEST(PanicHook, ExceptionInAGuardedThreadLeavesAReportAndTheProcessGoesOn) {
  auto dir = fresh_dir("thread");
  install_panic_hook(dir, "14.5");
  auto t = spawn_thread("worker", [] { hook_test::fail_deep_inside(); });
  EXPECT_FALSE(t.join());

  auto report = read_crash(dir);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->type, "panic");
  EXPECT_EQ(report->os_version, "14.5");
  EXPECT_FALSE(report->frames.empty());
  EXPECT_TRUE(has_frame(*report, "plappino::maintenance::hook_test", "fail_deep_inside"));
  // The panic message never reaches the record.
  std::ifstream in(dir / "crash.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("geheim"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(PanicHook, PanicRecordsItsSourcePlaceFirst) {
  auto dir = fresh_dir("place");
  install_panic_hook(dir, "14.5");
  unsigned line = 0;
  run_guarded("task", [&] {
    line = std::source_location::current().line() + 1;
    panic("kaputt");
  });
  auto report = read_crash(dir);
  ASSERT_TRUE(report) << report.error();
  ASSERT_FALSE(report->frames.empty());
  EXPECT_EQ(report->frames[0], (Frame{std::nullopt, std::nullopt, "panic_hook_test.cpp", line}));
  // The panic machinery itself is not among the frames.
  for (const auto& f : report->frames) EXPECT_NE(f.function, "Panic");
  std::filesystem::remove_all(dir);
}

class FatalCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    // The death-test child is a fresh run of this program, so the address
    // sanitizer can be told to leave these signals to the crash hook.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The same for the thread sanitizer.
    constexpr const char* kLeaveSignals = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0";
    setenv("ASAN_OPTIONS", kLeaveSignals, 1);
    setenv("TSAN_OPTIONS", kLeaveSignals, 1);
  }
};

TEST_F(FatalCrash, NullWriteLeavesAReportAndDiesByTheSignal) {
  auto dir = fresh_dir("segv");
  EXPECT_EXIT(
      {
        install_panic_hook(dir, "14.5");
        hook_test::write_through_null(hook_test::g_null);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  auto report = read_crash(dir);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->type, "panic");
  EXPECT_TRUE(has_frame(*report, "plappino::maintenance::hook_test", "write_through_null"));
  EXPECT_FALSE(std::filesystem::exists(dir / "crash.signal.tmp"));
  std::filesystem::remove_all(dir);
}

TEST_F(FatalCrash, StackOverflowInAThreadIsReportedFromTheAlternateStack) {
  auto dir = fresh_dir("overflow");
  EXPECT_EXIT(
      {
        install_panic_hook(dir, "14.5");
        spawn_thread("deep", [] { hook_test::recurse_deeply(0); }).join();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  auto report = read_crash(dir);
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(has_frame(*report, "plappino::maintenance::hook_test", "recurse_deeply"));
  std::filesystem::remove_all(dir);
}

TEST_F(FatalCrash, TerminateLeavesAReportAndAborts) {
  auto dir = fresh_dir("terminate");
  EXPECT_EXIT(
      {
        install_panic_hook(dir, "14.5");
        std::terminate();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  auto report = read_crash(dir);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->type, "panic");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plappino::maintenance
