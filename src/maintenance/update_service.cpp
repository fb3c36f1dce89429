/*
 * Carries an update from check through download to install as a chain of runtime tasks, so callers
 * do not wait for the network. Two things travel along the chain: `manual`, which decides whether
 * notices are shown, and `finish`, which releases check_running_ and lets the loop go on, so a
 * path that ends a check has to call it. A downloaded update is left in pending_ under its lock,
 * where the install half picks it up. The tasks hold a bare `this`, so the service has to outlive
 * them.
 */
#include "maintenance/update_service.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "base/clock.h"
#include "base/version.h"
#include "maintenance/install_folder.h"

namespace plappino::maintenance {
namespace {

// Compared as a whole with XPC_SERVICE_NAME in install_now, so it has to equal the launchd job's
// label exactly.
constexpr std::string_view kLaunchAgentLabel = "Voxhafen";

void log_failure(const std::string& text) { std::fprintf(stderr, "update: %s\n", text.c_str()); }

std::string up_to_date_text() { return "Plappino ist aktuell"; }

// Puts a kept package in place, where there is an install folder that may be written.
Result<std::filesystem::path> put_in_place(const std::filesystem::path& executable, const DownloadedUpdate& update) {
  // The folder is tested before the package is read, so a build folder or a write-protected place
  // fails without loading the package into memory.
  auto folder = find_install_folder(executable);
  if (!folder) return fail("no install folder: the program runs from a build folder");
  if (!parent_writable(*folder)) return fail("the folder of " + folder->string() + " may not be written");
  return replace_install_folder(*folder, PLAPPINO_TRY(update.package.read()));
}

}  // namespace

bool update_due(std::optional<std::int64_t> last_ms, std::int64_t now_ms, std::uint64_t limit_secs) {
  // Testing for a clock that went back first keeps the difference below from being negative when
  // it is cast to unsigned.
  if (!last_ms || now_ms < *last_ms) return true;
  // Milliseconds are cut to whole seconds: with a limit of 3600, a difference of 3,599,999 ms
  // gives 3599 and is not due, 3,600,000 ms is.
  return static_cast<std::uint64_t>(now_ms - *last_ms) / 1000 >= limit_secs;
}

// The timeout is read from the member config_, as the parameter has been moved from; this relies
// on config_ being declared before http_.
UpdateService::UpdateService(Runtime& runtime, UpdateHost& host, UpdateServiceConfig config)
    : runtime_(runtime),
      host_(host),
      config_(std::move(config)),
      http_(server::HttpClientOptions{.timeout = config_.updater.timeout}) {}

std::optional<std::string> UpdateService::downloaded_version() const {
  std::lock_guard lock(pending_lock_);
  if (!pending_) return std::nullopt;
  return pending_->version;
}

std::optional<std::int64_t> UpdateService::last_check() const {
  std::lock_guard lock(last_check_lock_);
  return last_check_ms_;
}

void UpdateService::run_update_check(bool manual, std::function<void()> done) {
  // The exchange tests and claims the flag in one step, so two callers cannot both start a check.
  // The one turned away still gets its `done`, otherwise a loop cycle that meets a manual check
  // would not schedule the next one.
  if (check_running_.exchange(true)) {
    if (done) done();
    return;
  }
  {
    // The time is taken at the start, so a failed check counts too and the loop does not repeat it
    // every minute.
    std::lock_guard lock(last_check_lock_);
    last_check_ms_ = clock().wall_ms();
  }
  // The flag is cleared before `done` runs, so `done` may start a new check.
  auto finish = [this, done = std::move(done)] {
    check_running_.store(false);
    if (done) done();
  };
  runtime_.post_blocking("update-check", [this, manual, finish] {
    auto found = check_for_update(config_.updater, http_);
    if (!found) return check_failed(manual, found.error(), finish);
    if (!*found) {
      if (manual) host_.show_notice("info", up_to_date_text());
      return finish();
    }
    // This version already waits for its install. A different one goes on and replaces it in
    // pending_.
    if (downloaded_version() == (*found)->version) return finish();
    download_when_idle(manual, std::move(**found), finish);
  });
}

// The common end of failed checks and downloads: the log gets the cause, the person only a general
// text and only after asking.
void UpdateService::check_failed(bool manual, const std::string& text, const std::function<void()>& finish) {
  log_failure(text);
  if (manual) host_.show_notice("error", std::string(kCheckFailedText));
  finish();
}

void UpdateService::download_when_idle(bool manual, Release release, std::function<void()> finish) {
  // While something records, the download is tried again every 30 s. check_running_ stays set
  // during the wait, so other checks end at once.
  if (host_.recording_running()) {
    runtime_.after(kCheckRecordingWait, [this, manual, release = std::move(release), finish]() mutable {
      download_when_idle(manual, std::move(release), std::move(finish));
    });
    return;
  }
  runtime_.post_blocking("update-download", [this, manual, release = std::move(release), finish] {
    download_and_place(manual, release, finish);
  });
}

void UpdateService::download_and_place(bool manual, const Release& release, const std::function<void()>& finish) {
  if (manual) host_.show_notice("info", std::string(kUpdateLoadingText));
  auto downloaded = download_update(config_.updater, http_, release);
  if (!downloaded) return check_failed(manual, downloaded.error(), finish);
  PendingUpdate record{.version = release.version};
  // Without an install folder (a run from a build folder) nothing is put in
  // place: the verified package is kept, and installing it fails.
  auto folder = find_install_folder(config_.executable);
  // Two outcomes are recorded: put in place here, the record holds the new executable and no
  // package; otherwise it holds the package and install_now has to place it.
  if (folder && parent_writable(*folder)) {
    auto package = downloaded->package.read();
    if (!package) return check_failed(manual, package.error(), finish);
    auto executable = replace_install_folder(*folder, *package);
    if (!executable) return check_failed(manual, executable.error(), finish);
    record.installed_executable = *executable;
  } else {
    record.package = std::move(*downloaded);
  }
  {
    // The whole record is replaced, so install_failed of an earlier version is gone and the loop
    // may install this one.
    std::lock_guard lock(pending_lock_);
    pending_ = std::move(record);
  }
  host_.set_updates_label(std::string(kUpdatesLabelReady));
  host_.emit_changed();
  // Someone who asked gets the restart right away; a quiet update is left to cycle().
  if (manual && !host_.recording_running()) start_install(true);
  finish();
}

void UpdateService::start_install(bool manual) {
  // Tested before the flag is claimed, so a call with nothing pending does not block a later
  // install.
  if (!downloaded_version()) return;
  // Stays set while the install waits for a quiet moment, so more clicks add no tasks; only a
  // failed install_now clears it.
  if (install_started_.exchange(true)) return;
  runtime_.post("update-install", [this, manual] { install_when_idle(manual); });
}

void UpdateService::install_when_idle(bool manual) {
  // A quiet install also waits for a running command task, so a restart
  // never cuts off an archive switch-on, a sending or a rewrite.
  if (host_.recording_running() || (!manual && host_.command_task_running())) {
    runtime_.after(kInstallRecordingWait, [this, manual] { install_when_idle(manual); });
    return;
  }
  runtime_.post_blocking("update-install", [this, manual] { install_now(manual); });
}

void UpdateService::install_now(bool manual) {
  std::optional<DownloadedUpdate> package;
  std::optional<std::filesystem::path> executable;
  {
    // Copied out under the lock, so the slow file work below runs without holding it.
    std::lock_guard lock(pending_lock_);
    if (pending_) {
      package = pending_->package;
      executable = pending_->installed_executable;
    }
  }
  if (package) {
    auto installed = put_in_place(config_.executable, *package);
    if (!installed) {
      log_failure(installed.error());
      {
        std::lock_guard lock(pending_lock_);
        // Stops the loop from trying this update again, while check_updates still can, as
        // install_started_ is cleared below. pending_ is tested again because the lock was
        // released in between.
        if (pending_) pending_->install_failed = true;
      }
      if (manual) host_.show_notice("error", std::string(kInstallFailedText));
      install_started_.store(false);
      return;
    }
    executable = *installed;
  }
  // The temporary stream closes at the end of the statement, so the file is written before the
  // program exits.
  if (host_.main_window_visible()) std::ofstream(config_.data_dir / "reopen-window", std::ios::trunc) << "1";
  // Run as the launchd job of that label, the program only exits with a failure code and leaves
  // the new start to launchd; otherwise it restarts itself.
  const char* service = std::getenv("XPC_SERVICE_NAME");
  if (service != nullptr && std::string_view(service) == kLaunchAgentLabel) {
    host_.exit_with_code(1);
  } else {
    host_.restart(executable);
  }
}

void UpdateService::start_update_loop() {
  runtime_.after(kFirstCheckDelay, [this] {
    // The first cycle is scheduled only when this check has ended, a download included.
    run_update_check(false, [this] {
      quiet_cycles_.store(0);
      schedule_cycle();
    });
  });
}

void UpdateService::schedule_cycle() {
  // A single timer, not a repeating one: each cycle schedules its successor, so cycles do not
  // overlap. The timer only posts the work to the blocking side.
  runtime_.after(kLoopCycle, [this] { runtime_.post_blocking("update-loop", [this] { cycle(); }); });
}

void UpdateService::cycle() {
  if (host_.recording_running() || (host_.main_window_visible() && host_.main_window_focused())) {
    // One busy cycle starts the count over: quiet, quiet, busy gives 1, 2, 0, and three more quiet
    // cycles are needed. The limit below keeps the count from wrapping to 0.
    quiet_cycles_.store(0);
  } else if (quiet_cycles_.load() < std::numeric_limits<std::uint32_t>::max()) {
    quiet_cycles_.fetch_add(1);
  }
  bool install = false;
  {
    std::lock_guard lock(pending_lock_);
    install = pending_ && quiet_cycles_.load() >= kQuietCyclesBeforeInstall && !pending_->install_failed;
  }
  if (install) start_install(false);
  if (update_due(last_check(), clock().wall_ms(), kLoopCheckInterval)) {
    // Here the next cycle waits for the end of the check, so the pause of 60 s begins after it.
    run_update_check(false, [this] { schedule_cycle(); });
  } else {
    schedule_cycle();
  }
}

void UpdateService::check_updates() {
  // With an update pending the same command installs it, even after an earlier install failed.
  if (downloaded_version()) {
    start_install(true);
  } else {
    run_update_check(true);
  }
}

void UpdateService::check_when_window_shown() {
  if (update_due(last_check(), clock().wall_ms(), kShowCheckInterval)) run_update_check(false);
}

}  // namespace plappino::maintenance
