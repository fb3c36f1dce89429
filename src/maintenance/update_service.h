#pragma once
// Keeping the program up to date without asking: a loop checks the update
// sites, a newer release is downloaded and verified and put in place, and
// the program restarts into it at a quiet moment (three one-minute cycles
// in a row with nothing recorded and the main window not in use) or at
// once when the person asks. What the person sees are notices on the
// recording bar and the label of the tray item "updates".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "maintenance/updater.h"
#include "server/http_client.h"

namespace plappino::maintenance {

inline constexpr Millis kFirstCheckDelay = std::chrono::seconds(8);
// Fires at rest too: an update is installed once the program has been quiet
// for a few cycles. A cycle compares times; it reaches the network only when
// a check is due (every kLoopCheckInterval).
inline constexpr Millis kLoopCycle = std::chrono::seconds(60);
inline constexpr std::uint32_t kQuietCyclesBeforeInstall = 3;
inline constexpr std::uint64_t kLoopCheckInterval = 21'600;  // seconds
inline constexpr std::uint64_t kShowCheckInterval = 3'600;   // seconds
inline constexpr Millis kCheckRecordingWait = std::chrono::seconds(30);
inline constexpr Millis kInstallRecordingWait = std::chrono::seconds(5);

inline constexpr std::string_view kUpdatesLabelReady = "Update installieren und neu starten";
inline constexpr std::string_view kUpdateLoadingText = "Update wird geladen …";
inline constexpr std::string_view kCheckFailedText = "Update-Suche hat nicht geklappt. Später nochmal.";
inline constexpr std::string_view kInstallFailedText = "Update hat nicht geklappt. Später nochmal.";

// What the update service needs of the application.
class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // A dictation is recording or finishing, or a meeting records.
  virtual bool recording_running() = 0;
  // A command runs as a task (an archive switch-on, a sending, a rewrite).
  virtual bool command_task_running() = 0;
  // A notice on the recording bar ("info" or "error").
  virtual void show_notice(std::string_view kind, const std::string& text) = 0;
  virtual void set_updates_label(const std::string& text) = 0;
  virtual void emit_changed() = 0;
  // The main window's state; a missing window or one that does not answer is false.
  virtual bool main_window_visible() = 0;
  virtual bool main_window_focused() = 0;
  virtual void exit_with_code(int code) = 0;
  // Starts the program again: `executable` when an update moved it, else the running one.
  virtual void restart(const std::optional<std::filesystem::path>& executable) = 0;
};

struct UpdateServiceConfig {
  UpdaterConfig updater = {};
  std::filesystem::path executable = {};  // the running program
  std::filesystem::path data_dir = {};    // where reopen-window goes
};

// Whether a check is due: always without a last check or when the clock
// went back, else once `limit_secs` whole seconds have passed.
bool update_due(std::optional<std::int64_t> last_ms, std::int64_t now_ms, std::uint64_t limit_secs);

// The update that waits for the restart.
struct PendingUpdate {
  std::optional<DownloadedUpdate> package = {};  // kept in its file for the install; none when put in place
  std::string version = {};
  bool install_failed = false;
  std::optional<std::filesystem::path> installed_executable = {};
};

class UpdateService {
 public:
  UpdateService(Runtime& runtime, UpdateHost& host, UpdateServiceConfig config);
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  std::optional<std::string> downloaded_version() const;
  // One check; `done` runs when it ended, whichever way.
  void run_update_check(bool manual, std::function<void()> done = nullptr);
  // Starts at most one install task.
  void start_install(bool manual);
  // The loop: the first check after 8 s, then a cycle every 60 s.
  void start_update_loop();
  // The body of the command check_updates and of the tray item "updates".
  void check_updates();
  // Before the main window shows: a background check when the last began an hour ago.
  void check_when_window_shown();

  std::uint32_t quiet_cycles() const { return quiet_cycles_.load(); }

 private:
  void check_failed(bool manual, const std::string& text, const std::function<void()>& finish);
  void download_when_idle(bool manual, Release release, std::function<void()> finish);
  void download_and_place(bool manual, const Release& release, const std::function<void()>& finish);
  void install_when_idle(bool manual);
  void install_now(bool manual);
  void schedule_cycle();
  void cycle();
  std::optional<std::int64_t> last_check() const;

  Runtime& runtime_;
  UpdateHost& host_;
  UpdateServiceConfig config_;
  server::HttpClient http_;

  mutable std::mutex last_check_lock_;
  std::optional<std::int64_t> last_check_ms_;
  mutable std::mutex pending_lock_;
  std::optional<PendingUpdate> pending_;
  std::atomic<bool> check_running_{false};
  std::atomic<bool> install_started_{false};
  std::atomic<std::uint32_t> quiet_cycles_{0};
};

}  // namespace plappino::maintenance
