#pragma once
// The background worker: keeps recordings moving without the person. In
// cycles (one at once, then on a wake-up or 5 s after the last) it puts the
// person's settings in force once they read again, retries uploads that are
// due, finishes meetings, tells the person when a retried dictation or
// minutes are ready, deletes old audio, and runs the team
// archive and minutes sending steps on their own timers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recordings/host.h"
#include "recordings/owed_history.h"
#include "recordings/recordings_store.h"

namespace plappino::recordings {

// Fires at rest too: new work wakes the worker at once, the pause catches
// what nobody signals (a server reachable again, an upload due for retry).
inline constexpr std::chrono::milliseconds kWorkerPause{5000};
inline constexpr std::uint64_t kCleanupEveryMs = 3'600'000;
inline constexpr std::uint64_t kArchiveEveryMs = 60'000;
inline constexpr std::uint64_t kArchiveAfterFailureMs = 900'000;
inline constexpr std::uint64_t kShareEveryMs = 30'000;
inline constexpr std::uint64_t kDayMs = 86'400'000;

// The steps of other parts that the worker drives; an empty one is skipped.
struct WorkerSteps {
  // While defaults stand in for settings that cannot be read, puts the
  // person's settings in force once their file reads again.
  std::function<void()> take_back_settings;
  // One pass of the team archive upload; false when it stopped on a failure.
  std::function<bool(std::uint64_t now)> archive;
  // One pass of the minutes sending; true when it planned or tried a sending.
  std::function<bool(std::uint64_t now)> share;
  // Expiry of old share keys over a fresh listing.
  std::function<void(std::uint64_t now, const std::vector<Recording>&)> expire_share_keys;
};

// The worker's memory between cycles.
struct WorkerTimers {
  std::uint64_t last_cleanup = 0;
  // The clean-up waits for the person's settings: it runs at the first
  // cycle that has them.
  bool cleanup_waits = false;
  std::uint64_t next_archive_at = 0;
  std::uint64_t next_share_at = 0;
  OwedHistoryRetry owed_history;
};

// One cycle; blocks (uploads, converter).
void worker_cycle(const std::shared_ptr<RecordingsHost>& host, const WorkerSteps& steps, WorkerTimers& timers);

// Starts the worker: a cycle at once on the blocking side, then one after
// every wake-up or pause. Runs for the life of the process.
void run_worker(std::shared_ptr<RecordingsHost> host, WorkerSteps steps);

// 2 s after start-up: the notice that an interrupted recording is retried.
void resume_notice(std::shared_ptr<RecordingsHost> host);

// Puts a retried dictation's text on the clipboard; the notice only while
// no dictation is active.
void copy_retried_dictation(RecordingsHost& host, std::string text, std::uint64_t number);

}  // namespace plappino::recordings
