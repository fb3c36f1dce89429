// The test switch makes the main thread of a child process hang; the
// watchdog in that child, started as set-up starts it, writes exactly one
// hang report naming the function that blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/subprocess.h"
#include "app/call_watcher.h"
#include "app/core.h"
#include "app/maintenance.h"
#include "maintenance/crash_report.h"
#include "shell/headless_shell.h"
#include "store/paths.h"
#include "store/settings.h"
#include "store/test_folder.h"
#include "support/test_program_child.h"

namespace plappino::maintenance {
namespace {

constexpr const char* kChildMark = "PLAPPINO_HANG_CHILD";

// Runs only inside the child: the application's event loop with the
// watchdog and the test switch as set-up starts them, ended as soon as the
// report is there.
TEST(HangChild, RunsAnEventLoopThatHangs) {
  if (std::getenv(kChildMark) == nullptr) GTEST_SKIP() << "runs as the child of HangWatchdog.TestSwitchWritesOneHangReport";
  const std::filesystem::path data_dir = store::data_dir();
  std::filesystem::create_directories(data_dir);
  shell::HeadlessShell shell;
  app::Core core(store::open_store(data_dir), server::build_api_client("http://127.0.0.1:9"),
                 store::default_settings());
  const app::AppHandle app{&shell, &core, nullptr};
  (void)shell.run(
      [&]() -> Result<void> {
        app::start_hang_watchdog(app);
        app::start_failure_test_hook(app, std::getenv("PLAPPINO_TEST_FAILURE"));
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
  store::TestFolder home;
  auto child = test_support::start_test_program_child(
      "HangChild.*", {"PLAPPINO_TEST_FAILURE=hang", "HOME=" + home.path().string(), std::string(kChildMark) + "=1"});
  ASSERT_TRUE(child) << child.error();
  auto status = child->wait_for(std::chrono::seconds(40));
  ASSERT_TRUE(status) << "the child did not end";
  ASSERT_TRUE(status->success()) << child->out() << child->err();

  const auto data = home / ".local/share/plappino";
  std::vector<std::string> hang_files;
  for (const auto& entry : std::filesystem::directory_iterator(data))
    if (entry.path().filename().string().starts_with("hang")) hang_files.push_back(entry.path().filename().string());
  EXPECT_EQ(hang_files, std::vector<std::string>{"hang.json"});
  auto report = read_report_json(store::read_file(data / "hang.json"));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->type, "AppHang");
  EXPECT_EQ(report->kind, "hang");
#if defined(__SANITIZE_THREAD__)
  // The thread checker holds signals back until its own safe points, so the
  // sampled registers no longer show the blocked frame.
  GTEST_SKIP() << "frames of a sampled thread are not meaningful under the thread checker";
#endif
  bool named = false;
  for (const auto& f : report->frames) named = named || (f.function && f.function->find("hang_main_thread_for_test") != std::string::npos);
  EXPECT_TRUE(named) << report_json(*report);
}

}  // namespace
}  // namespace plappino::maintenance
