#pragma once
// The real program's pages in headless Debian chromium. The fixture starts
// the program as its own start-up does, on a headless shell the test holds,
// in a temporary HOME, on the simulated sound machine, against the fake
// server (VOXHAFEN_API; the news feed and the update sites too), with the
// built-in assets served by the loopback bridge. A test writes its fixture
// files (settings.json, history.json, recording folders) before `start()`,
// then runs a node driver script that opens the pages
// (tests/browser/program_pages.js) and reads what the driver found as JSON.
//
// The program's clock is a fake one standing at `kNow`, its tasks run on a
// ManualRuntime that one pump thread runs; its timers move only when the test
// advances them. Blocking work (the page's task commands among it) runs on
// threads of its own, as on the process runtime, so a command waiting for the
// browser never holds the pump. The browser's clock is installed at the same
// moment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/app_handle.h"
#include "app/job_worker.h"
#include "app/startup.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/runtime.h"
#include "base/subprocess.h"
#include "browser/browser_run.h"
#include "maintenance/maker_sites.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/open_command.h"
#include "platform/pasteboard.h"
#include "platform/sound_machine.h"
#include "server/api_client.h"
#include "shell/bridge.h"
#include "shell/headless_shell.h"
#include "store/paths.h"
#include "store/test_folder.h"
#include "support/eventually.h"
#include "support/fake_server.h"

namespace plappino::test {

class ProgramPagesTest : public ::testing::Test {
 protected:
  // Tuesday 10 March 2026, 10:00 in Berlin (09:00 UTC).
  static constexpr std::int64_t kNow = 1'773'133'200'000;

  ProgramPagesTest() {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("VOXHAFEN_API", server_.base().c_str(), 1);
    maintenance::set_fetch_sites({server_.base(), server_.base()});
    set_clock(&clock_);
    platform::sound_machine::reset();
    platform::accessibility_sim::reset();
    platform::pasteboard_sim::reset();
    platform::key_events_sim::reset();
    platform::front_app_sim::reset();
    platform::accessibility_sim::set_trusted(true);
    platform::open_sim::reset();
    platform::open_sim::record_only(true);
    std::filesystem::create_directories(store::data_dir());
  }

  ~ProgramPagesTest() override {
    if (started_) {
      pumping_ = false;
      if (pump_.joinable()) pump_.join();
      bridge_.reset();
      shell_.request_exit(0);
      loop_.wait();
    }
    platform::sound_machine::reset();
    platform::open_sim::record_only(false);
    platform::open_sim::reset();
    set_clock(nullptr);
    ::unsetenv("VOXHAFEN_API");
  }

  // A file of the data folder, written before the program starts.
  void write_data_file(const std::filesystem::path& relative, const std::string& content) {
    const auto path = store::data_dir() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void write_data_file(const std::filesystem::path& relative, const Json& content) {
    write_data_file(relative, content.dump(2));
  }
  std::string read_data_file(const std::filesystem::path& relative) const {
    std::ifstream in(store::data_dir() / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The program's start-up and set-up, the bridge, and the task pump.
  void start() {
    auto prepared = app::prepare_application();
    core_ = keep_alive(new app::Core(std::move(prepared.install_store), server::build_api_client(server_.base()),
                                     prepared.settings));
    core_->state.lock()->settings_stand_in = prepared.settings_stand_in;
    app = app::AppHandle{&shell_, core_, &runtime_};
    loop_ = std::async(std::launch::async,
                       [this, first_run = prepared.first_run] { return app::run_application(app, first_run); });
    ASSERT_TRUE(test_support::eventually([&] { return shell_.window("overlay") != nullptr; },
                                         std::chrono::seconds(10)));
    ASSERT_TRUE(shell_.run_on_main_wait([] {}, std::chrono::seconds(10))) << "set-up has run";
    auto bridge = shell::attach_bridge(shell_, app::build_app_context().web, shell::BridgeOptions{});
    ASSERT_TRUE(bridge) << bridge.error();
    bridge_ = std::move(*bridge);
    started_ = true;
    pump_ = std::thread([this] {
      while (pumping_) {
        runtime_.run_pending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  // Runs `node tests/browser/<driver> <input file>`; the input holds the
  // pages' addresses, `now` and `extra`. Returns the driver's JSON answer.
  // The driver fails on a page error or a request that leaves the bridge.
  Json drive(const std::string& driver, const Json& extra = Json::object()) {
    const Json input = {{"main", bridge_->page_address("index.html")},
                        {"bar", bridge_->page_address("overlay.html")},
                        {"origin", bridge_->origin()},
                        {"now", kNow},
                        {"shots", screenshot_dir().string()},
                        {"steps", steps_dir().string()},
                        {"extra", extra}};
    const auto input_file = home_.path() / "driver-input.json";
    std::ofstream(input_file) << input.dump();
    SpawnOptions browser;
    browser.argv = {"node", (source_dir() / "tests/browser" / driver).string(), input_file.string()};
    browser.out = Output::capture;
    browser.err = Output::capture;
    auto run = run_process(browser, kBrowserRunLimit);
    if (!run) {
      ADD_FAILURE() << run.error();
      return Json();
    }
    if (!run->status.success()) {
      ADD_FAILURE() << "browser run failed (./dev deps installs chromium and playwright-core):\n" << run->err;
      return Json();
    }
    auto parsed = parse_strict(run->out);
    if (!parsed) {
      ADD_FAILURE() << "driver answer is no JSON: " << run->out;
      return Json();
    }
    return *parsed;
  }

  // The same run on a thread of its own, for a driver that stops at steps
  // (`await pages.step(name)`) where the test acts on the program.
  std::future<Json> drive_async(const std::string& driver, const Json& extra = Json::object()) {
    driver_running_ = true;
    return std::async(std::launch::async, [this, driver, extra] {
      Json found = drive(driver, extra);
      driver_running_ = false;
      return found;
    });
  }
  // Waits until the driver reached `name` (`await pages.step(name, data)`),
  // runs `action` with the driver's data, and lets the driver go on. False
  // when the driver ended without getting there (`drive` reports why) or
  // hung: however slow the machine, the wait lasts as long as the driver.
  bool at_step(const std::string& name, const std::function<void(const Json& data)>& action) {
    const auto reached = steps_dir() / name;
    test_support::eventually([&] { return std::filesystem::exists(reached) || !driver_running_; }, kBrowserRunLimit);
    if (!std::filesystem::exists(reached)) {
      ADD_FAILURE() << "the driver " << (driver_running_ ? "hung" : "ended") << " before the step " << name;
      return false;
    }
    std::ifstream in(reached);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    action(parse_strict(text).value_or(Json()));
    std::ofstream(steps_dir() / (name + ".done")) << "";
    return true;
  }
  bool at_step(const std::string& name, const std::function<void()>& action) {
    return at_step(name, [&](const Json&) { action(); });
  }

  // The address the program prints for a page (the bridge's).
  std::string page_address(std::string_view page) const { return bridge_->page_address(page); }
  std::uint16_t bridge_port() const { return bridge_->port(); }

  static std::filesystem::path source_dir() {
    const char* dir = std::getenv("PLAPPINO_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
  }
  // Screenshots go to the build tree, to be looked at.
  static std::filesystem::path screenshot_dir() {
    const auto dir = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(dir);
    return dir;
  }

  std::filesystem::path steps_dir() const {
    const auto dir = home_.path() / "driver-steps";
    std::filesystem::create_directories(dir);
    return dir;
  }

  // Waits until the job worker ran every job posted before.
  static void drain_jobs() {
    std::promise<void> done;
    auto ran = done.get_future();
    app::post_job([&] { done.set_value(); });
    ran.wait();
  }

  // The headless shell's events to `window` named `event`, payloads in order.
  std::vector<std::string> events(std::string_view window, std::string_view event) const {
    std::vector<std::string> payloads;
    for (const auto& e : shell_.emitted())
      if (e.window == window && e.event == event) payloads.push_back(e.payload);
    return payloads;
  }

  // Kept past the test: threads the program started may still reach them.
  template <class T>
  static T* keep_alive(T* value) {
    static auto& kept = *new std::vector<std::shared_ptr<void>>;
    kept.push_back(std::shared_ptr<void>(value, [](void*) {}));
    return value;
  }
  store::TestFolder home_;
  // HOME before the shell is made: its launch-at-login entry lives under HOME.
  const bool home_set_ = ::setenv("HOME", home_.path().c_str(), 1) == 0;
  FakeServer& server_ = *keep_alive(new FakeServer);
  FakeClock& clock_ = *keep_alive(new FakeClock(kNow));
  ManualRuntime& runtime_ = *keep_alive(new ManualRuntime(clock_, BlockingWork::own_threads));
  shell::HeadlessShell& shell_ = *keep_alive(new shell::HeadlessShell({.tests_answer_dialogs = true}));
  app::Core* core_ = nullptr;
  app::AppHandle app;

 private:
  bool started_ = false;
  std::atomic<bool> pumping_{true};
  std::atomic<bool> driver_running_{false};
  std::thread pump_;
  std::future<Result<int>> loop_;
  std::unique_ptr<shell::Bridge> bridge_;
};

}  // namespace plappino::test
