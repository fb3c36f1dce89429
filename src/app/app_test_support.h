#pragma once
// For the application core's unit tests: a Core in a temporary HOME, the
// headless shell with its loop on a thread of its own (then its main
// thread), the two windows, and a ManualRuntime on a fake clock for the
// application's tasks and timers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "app/bar.h"
#include "app/job_worker.h"
#include "app/tones.h"
#include "audio/capture.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/runtime.h"
#include "shell/headless_shell.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/test_folder.h"

namespace plappino::app {

class AppTest : public ::testing::Test {
 protected:
  explicit AppTest(shell::HeadlessOptions options = {}, std::string api_base = "http://127.0.0.1:9",
                   BlockingWork blocking = BlockingWork::queued)
      : world_(*keep_alive(new World(std::move(options), blocking))),
        clock_(world_.clock),
        runtime(world_.runtime),
        shell_(world_.shell) {
    ::setenv("HOME", home_.path().c_str(), 1);
    set_clock(&clock_);
    std::filesystem::create_directories(store::recordings_dir());
    core_ = keep_alive(new Core(store::open_store(store::data_dir()), server::build_api_client(api_base),
                                store::default_settings()));
    app = AppHandle{&shell_, core_, &runtime};
    previous_player_ = set_tone_player([log = tone_log_](std::span<const audio::ToneNote> notes, float) {
      std::scoped_lock lock(log->mutex);
      log->played.emplace_back(notes.begin(), notes.end());
    });
    std::promise<void> started;
    auto ready = started.get_future();
    loop_ = std::async(std::launch::async, [this, started = std::move(started)]() mutable {
      return shell_.run(
          [&]() -> Result<void> {
            started.set_value();
            return {};
          },
          {});
    });
    ready.wait();
    on_main([&] {
      shell::WindowConfig main;
      main.label = "main";
      main.page = "index.html";
      main.visible = false;
      (void)shell_.create_window(main);
      shell::WindowConfig bar;
      bar.label = "overlay";
      bar.page = "overlay.html";
      bar.size = {760, 80};
      bar.visible = false;
      (void)shell_.create_window(bar);
    });
  }
  ~AppTest() override {
    drain_jobs();
    shell_.request_exit(0);
    loop_.wait();
    set_tone_player(std::move(previous_player_));
    set_clock(nullptr);
  }

  // Runs `task` on the shell's main thread and waits for it.
  void on_main(std::function<void()> task) {
    ASSERT_TRUE(shell_.run_on_main_wait(std::move(task), std::chrono::seconds(5)));
  }
  // Waits until the main thread ran what was queued before.
  void settle_main() { on_main([] {}); }
  // Waits until the job worker ran every job posted before.
  static void drain_jobs() {
    std::promise<void> done;
    auto ran = done.get_future();
    post_job([&] { done.set_value(); });
    ran.wait();
  }

  // The payloads of the events `event` sent to `window`, in order.
  std::vector<std::string> events(std::string_view window, std::string_view event) const {
    std::vector<std::string> payloads;
    for (const auto& e : shell_.emitted())
      if (e.window == window && e.event == event) payloads.push_back(e.payload);
    return payloads;
  }
  // The last state sent to the bar, without the number it went with;
  // empty when none was.
  std::string last_overlay() const {
    auto sent = last_overlay_sent();
    if (sent.is_null()) return {};
    sent.erase("number");
    return write_compact(sent);
  }
  // The number the last state went to the bar's page with, which the page
  // names in its reports; 0 when none was sent.
  std::uint64_t last_bar_state() const {
    const Json sent = last_overlay_sent();
    return sent.is_object() ? sent.value("number", std::uint64_t{0}) : 0;
  }
  shell::HeadlessWindowState bar_window() const { return shell_.headless_window("overlay")->state(); }
  // What the bar's page does once it has drawn the last state: it reports
  // its buttons and pill, and a bar waiting to show then shows. On the main
  // thread, where the program sends its states: the report names the last
  // one sent, as the page's does once it has drawn it.
  void bar_page_reports() {
    on_main([&] { take_bar_layout(app, last_bar_state(), {}, {{4, 4, 200, 46}, 23}); });
  }

  std::vector<std::vector<audio::ToneNote>> tones() {
    std::scoped_lock lock(tone_log_->mutex);
    return tone_log_->played;
  }

 private:
  // The clock, runtime, shell and Core outlive the test: threads a test
  // started (tones, probes, stopping captures) may still reach them.
  struct World {
    World(shell::HeadlessOptions options, BlockingWork blocking) : runtime(clock, blocking), shell(std::move(options)) {}
    FakeClock clock;
    ManualRuntime runtime;
    shell::HeadlessShell shell;
  };
  Json last_overlay_sent() const {
    const auto payloads = events("overlay", "overlay");
    if (payloads.empty()) return nullptr;
    return parse_strict(payloads.back()).value_or(Json());
  }
  template <class T>
  static T* keep_alive(T* value) {
    static auto& kept = *new std::vector<std::shared_ptr<void>>;
    kept.push_back(std::shared_ptr<void>(value, [](void*) {}));
    return value;
  }
  World& world_;

 protected:
  store::TestFolder home_;
  FakeClock& clock_;
  ManualRuntime& runtime;
  shell::HeadlessShell& shell_;
  Core* core_ = nullptr;
  AppHandle app;

 private:
  std::future<Result<int>> loop_;
  TonePlayer previous_player_;
  // Shared with the tone threads, which may end after the test.
  struct ToneLog {
    std::mutex mutex;
    std::vector<std::vector<audio::ToneNote>> played;
  };
  std::shared_ptr<ToneLog> tone_log_ = std::make_shared<ToneLog>();
};

// A capture handle without a recording thread, showing `status`.
inline std::shared_ptr<audio::CaptureHandle> fake_capture(audio::CaptureStatus status = {}, bool paused = false) {
  auto capture = std::make_shared<audio::CaptureHandle>();
  capture->stop = std::make_shared<std::atomic<bool>>(false);
  capture->pause = std::make_shared<std::atomic<bool>>(paused);
  capture->status = std::make_shared<audio::SharedStatus>();
  capture->status->status = std::move(status);
  capture->join = std::make_shared<audio::RecordingJoin>();
  return capture;
}

inline bool same_notes(const std::vector<audio::ToneNote>& played, std::span<const audio::ToneNote> expected) {
  if (played.size() != expected.size()) return false;
  for (std::size_t i = 0; i < played.size(); ++i)
    if (played[i].frequency != expected[i].frequency || played[i].duration != expected[i].duration) return false;
  return true;
}

}  // namespace plappino::app
