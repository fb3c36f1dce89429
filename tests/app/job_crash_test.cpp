// A job that dies is reported by the crash hook, and the worker goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <stdexcept>

#include "app/job_worker.h"
#include "base/guarded.h"
#include "maintenance/crash_report.h"
#include "store/test_folder.h"

namespace plappino::app {
namespace {

TEST(JobCrashTest, AJobThatThrowsWritesACrashReportAndTheNextJobStillRuns) {
  store::TestFolder data;
  // The handler is shared by the whole process, so the previous one is kept here for the last line
  // to put back.
  const PanicHandler before = set_panic_handler(default_panic_report);
  maintenance::install_panic_hook(data.path(), "15.1");

  // The latch opens only when the second job runs, so a worker that died with the first would
  // leave the test waiting here. The record is read right after the wait, which relies on jobs
  // running one after another in the order they were posted.
  std::latch next_ran(1);
  post_job([] { throw std::runtime_error("Job kaputt"); });
  post_job([&] { next_ran.count_down(); });
  next_ran.wait();

  const auto crash = data / "crash.json";
  ASSERT_TRUE(std::filesystem::exists(crash));
  const std::string report = store::read_file(crash);
  EXPECT_NE(report.find("\"type\":\"panic\""), std::string::npos) << report;
  EXPECT_EQ(report.find("Job kaputt"), std::string::npos) << "the message stays out of the record";
  set_panic_handler(before);
}

}  // namespace
}  // namespace plappino::app
