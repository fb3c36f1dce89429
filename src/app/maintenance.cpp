/*
 * Connects the maintenance services to the running application. The update service asks its
 * questions and gives its orders through a host object, which answers from the locked core state
 * and the shell. Crash reports go out as a blocking task, and the hang watchdog reaches the main
 * thread through a callback. One atomic flag, set when the event loop ends, stops that callback
 * from posting further pings.
 */
#include "app/maintenance.h"

#include <atomic>

#include "app/app_context.h"
#include "app/command_tasks.h"
#include "app/notices.h"
#include "base/runtime.h"
#include "base/version.h"
#include "maintenance/crash_sending.h"
#include "maintenance/hang_watchdog.h"
#include "maintenance/maker_sites.h"
#include "maintenance/news.h"
#include "maintenance/support_messages.h"
#include "maintenance/system_crash_reports.h"
#include "platform/relaunch.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

bool window_says(const AppHandle& app, bool (*ask)(const shell::Window&)) {
  auto window = app.shell->window(shell::kMainWindow);
  return window && ask(*window);
}

class AppUpdateHost final : public maintenance::UpdateHost {
 public:
  explicit AppUpdateHost(AppHandle app) : app_(app) {}

  bool recording_running() override {
    auto state = app_.core->state.lock();
    // Any phase but idle counts, so a dictation past its recording phase still reads as running,
    // as does a meeting.
    return state->phase != DictationPhase::idle || state->meeting.has_value();
  }
  bool command_task_running() override { return app::command_task_running(); }
  void show_notice(std::string_view kind, const std::string& text) override { app::show_notice(app_, kind, text, 0); }
  void set_updates_label(const std::string& text) override {
    // The tray lock lasts only for this statement. The copied pointer keeps the menu item alive
    // until the main thread sets its text.
    std::shared_ptr<shell::MenuItem> item = app_.core->tray.lock()->updates;
    if (item) app_.shell->run_on_main([item, text] { item->set_text(text); });
  }
  void emit_changed() override { (void)app_.shell->emit_to(shell::kMainWindow, "changed"); }
  bool main_window_visible() override {
    // A missing window or a failed query counts as not visible.
    return window_says(app_, [](const shell::Window& w) { return w.is_visible().value_or(false); });
  }
  bool main_window_focused() override {
    return window_says(app_, [](const shell::Window& w) { return w.is_focused().value_or(false); });
  }
  void exit_with_code(int code) override { app_.shell->request_exit(code); }
  void restart(const std::optional<std::filesystem::path>& executable) override {
    // The path has to be set before the restart is requested; without one, the relaunch target
    // stays untouched.
    if (executable) platform::set_relaunch_executable(*executable);
    app_.shell->restart();
  }

 private:
  AppHandle app_;
};

maintenance::UpdateServiceConfig update_config() {
  return maintenance::UpdateServiceConfig{
      .updater = {.address_templates = maintenance::update_address_templates(),
                  .public_key = std::string(kUpdaterPublicKey),
                  .target = {std::string(kAppVersion), "linux", "x86_64", "tar.br"},
                  .download_folder = store::data_dir()},
      .executable = platform::own_executable(),
      .data_dir = store::data_dir()};
}

std::atomic<bool>& loop_ended() {
  static std::atomic<bool>& ended = *new std::atomic<bool>(false);
  return ended;
}

}  // namespace

maintenance::UpdateService& update_service(const AppHandle& app) {
  // Built once, on the first call, with that caller's handle; later calls get the same service
  // whatever handle they pass. It is never destroyed, so no teardown at exit can pull it from
  // under a running task.
  static maintenance::UpdateService& service =
      *new maintenance::UpdateService(app.tasks(), *new AppUpdateHost(app), update_config());
  return service;
}

void start_update_loop(const AppHandle& app) { update_service(app).start_update_loop(); }

void start_crash_report_pass(const AppHandle& app) {
  // The handle is captured by value because the task can outlive this call.
  app.tasks().post_blocking("crash-reports", [app] {
    maintenance::send_crash_reports(store::data_dir(), maintenance::system_report_folder(), app.core->api,
                                    app.core->store);
  });
}

void start_hang_watchdog(const AppHandle& app) {
  maintenance::start_hang_watchdog(
      [shell = app.shell](std::function<void()> ping) {
        // Once the loop has ended, a posted ping could no longer run on it, so false is returned
        // and nothing is posted.
        if (loop_ended().load()) return false;
        shell->run_on_main(std::move(ping));
        return true;
      },
      store::data_dir());
}

void check_updates_before_showing(const AppHandle& app) { update_service(app).check_when_window_shown(); }

void check_updates(const AppHandle& app) { update_service(app).check_updates(); }

std::string whats_new() {
  return maintenance::news_answer_json(maintenance::whats_new(store::data_dir(), maintenance::news_feed_address()));
}

Result<std::string> send_support(const AppHandle& app, const maintenance::SupportForm& form) {
  return maintenance::send_support(app.core->api, form);
}

Result<std::string> send_review(const AppHandle& app, const maintenance::ReviewForm& form) {
  return maintenance::send_review(app.core->api, form);
}

// The flag is never reset, so pings stay off for the rest of the process.
void note_event_loop_ended() { loop_ended().store(true); }

}  // namespace plappino::app
