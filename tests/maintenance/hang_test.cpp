// The test switch makes the main thread of a child process hang; the
// watchdog in that child writes exactly one hang report naming the
// function that blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/subprocess.h"
#include "maintenance/crash_report.h"
#include "maintenance/hang_watchdog.h"
#include "maintenance/test_failure.h"
#include "shell/headless_shell.h"
#include "store/test_folder.h"

namespace plappino::maintenance {
namespace {

constexpr const char* kChildFolder = "PLAPPINO_HANG_CHILD_FOLDER";

// Runs only inside the child: an event loop with the watchdog and the
// test switch, ended as soon as the report is there.
TEST(HangChild, RunsAnEventLoopThatHangs) {
  const char* folder = std::getenv(kChildFolder);
  if (folder == nullptr) GTEST_SKIP() << "runs as the child of HangWatchdog.TestSwitchWritesOneHangReport";
  const std::filesystem::path data_dir = folder;
  shell::HeadlessShell shell;
  auto result = shell.run(
      [&]() -> Result<void> {
        auto post = [&shell](std::function<void()> job) {
          shell.run_on_main(std::move(job));
          return true;
        };
        start_hang_watchdog(post, data_dir);
        start_test_failure([&shell](std::function<void()> job) { shell.run_on_main(std::move(job)); });
        spawn_thread("hang-child-end", [data_dir] {
          while (!std::filesystem::exists(data_dir / "hang.json"))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          std::_Exit(0);
        }).detach();
        return {};
      },
      [](shell::RunEvent&) {});
  FAIL() << "the loop ended before a hang was reported";
}

TEST(HangWatchdog, TestSwitchWritesOneHangReport) {
  store::TestFolder data;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("PLAPPINO_TEST_FAILURE=hang");
  env.push_back(std::string(kChildFolder) + "=" + data.path().string());
  SpawnOptions options;
  options.argv = {"/proc/self/exe", "--gtest_filter=HangChild.*"};
  options.env = env;
  options.out = options.err = Output::capture;
  auto child = Child::start(options);
  ASSERT_TRUE(child) << child.error();
  auto status = child->wait_for(std::chrono::seconds(40));
  ASSERT_TRUE(status) << "the child did not end";
  ASSERT_TRUE(status->success()) << child->out() << child->err();

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(data.path()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"hang.json"});
  auto report = read_report_json(store::read_file(data / "hang.json"));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->type, "AppHang");
  EXPECT_EQ(report->kind, "hang");
  bool named = false;
  for (const auto& f : report->frames) named = named || (f.function && f.function->find("hang_main_thread_for_test") != std::string::npos);
  EXPECT_TRUE(named) << report_json(*report);
}

}  // namespace
}  // namespace plappino::maintenance
