#include "recordings/worker.h"

#include <memory>
#include <system_error>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/unicode.h"
#include "recordings/awaiting_recovery.h"
#include "recordings/delivered_unsaved.h"
#include "recordings/meta.h"
#include "recordings/owed_history.h"
#include "recordings/paste.h"
#include "recordings/queue.h"
#include "recordings/unsaved_meta.h"

namespace plappino::recordings {

namespace {

namespace fs = std::filesystem;

bool is_due(const Meta& meta, std::uint64_t now) {
  if (meta.failed || meta.next_try > now) return false;
  const auto state = meta.state.value_or(RecordingState::pending);
  if (meta.kind == RecordingKind::meeting) return state != RecordingState::done;
  return state == RecordingState::pending;
}

std::uint64_t age_ms(const Meta& meta, std::uint64_t now) {
  const std::uint64_t end = meta.ended_at.value_or(meta.created_at);
  return now > end ? now - end : 0;
}

void report_finished(const std::shared_ptr<RecordingsHost>& shared, const fs::path& folder) {
  RecordingsHost& host = *shared;
  const auto meta = read_meta(folder);
  if (!meta) return;
  if (meta->kind == RecordingKind::meeting) {
    if (!host.dictation_active())
      host.show_notice("info", "Das Meeting-Protokoll ist fertig", host.dictation_counter());
    return;
  }
  const std::string text = meta->text.value_or("");
  if (trim_unicode(text).empty()) return;
  const auto at = meta->ended_at.value_or(meta->created_at);
  const store::SettingsInForce in_force = host.settings();
  if (in_force.stand_in) {
    // Added or dropped once the person's settings say whether they keep a
    // history.
    owe_history_entry(folder, at);
  } else if (in_force.settings.history) {
    // Without room the record owes the entry; the clipboard has the text now,
    // as it has when 200 newer entries leave it no place in the history.
    const auto added = add_history_entry_or_owe(host.data_folder(), folder, text, meta->original, at,
                                                HistoryPlace::by_time);
    if (added && *added) {
      if (!host.dictation_active())
        host.show_notice("info", "Diktat nachgeholt, es steht im Verlauf", host.dictation_counter());
      return;
    }
  }
  // A retried dictation is never pasted: the person is elsewhere by now.
  const std::uint64_t number = host.dictation_counter();
  host.runtime().post_blocking("copy-retried", [shared, text, number]() mutable {
    copy_retried_dictation(*shared, std::move(text), number);
  });
}

// One recording's upload, or the write of its record kept in memory;
// returns whether anything changed.
bool upload_step(const std::shared_ptr<RecordingsHost>& shared, const Recording& rec,
                 const std::optional<Meta>& unsaved, std::uint64_t now) {
  RecordingsHost& host = *shared;
  // A record the disk had no room for is the recording's state until it is
  // written; writing it sends nothing, so it is tried at every pass.
  const Meta& meta = unsaved ? *unsaved : rec.meta;
  const bool due = is_due(meta, now);
  if (!due && !unsaved) return false;
  if (!host.claim(meta.id)) return false;
  QueueResult result = QueueOutcome::Idle;
  bool written = false;
  if (due) {
    result = std::unexpected(server::temporary_error(kTaskDiedText));
    run_guarded("worker-upload", [&] {
      if (meta.kind == RecordingKind::meeting && meta.state != RecordingState::recording) host.fetch_team_settings(now);
      auto transcriber = host.make_transcriber();
      result = process_queue(rec.folder, *transcriber);
    });
  } else {
    written = write_unsaved_meta(rec.folder);
    // Finished only when the file did not say done before: a finished
    // record written again (its history entry owed or settled) is no news.
    if (written && meta.state == RecordingState::done && rec.meta.state != RecordingState::done)
      result = QueueOutcome::Finished;
  }
  host.release(meta.id);
  // A text the result task delivered before its record could be written is
  // not handed out again; its history entry, if the disk had no room for it
  // either, is owed (owed_history.h).
  if (result && *result == QueueOutcome::Finished && !take_delivered_unsaved(rec.folder))
    report_finished(shared, rec.folder);
  return written || !result || *result != QueueOutcome::Idle;
}

// One recording's step; `owing` gains its folder when its record owes a
// history entry. Returns whether anything changed.
bool recording_step(const std::shared_ptr<RecordingsHost>& shared, const Recording& rec, std::uint64_t now,
                    std::vector<fs::path>& owing) {
  const std::optional<Meta> unsaved = unsaved_meta(rec.folder);
  const bool changed = upload_step(shared, rec, unsaved, now);
  // Also what the file still notes while its record kept in memory does
  // not: the note goes from the disk too.
  if (owes_history_entry(rec.meta) || (unsaved && owes_history_entry(*unsaved))) owing.push_back(rec.folder);
  return changed;
}

// What the records owe the history, the file dictation's too, in one read
// and one write of it. After a failure (the disk still full) only once the
// retry is due, not at every pass. Returns whether anything changed.
bool owed_history_step(RecordingsHost& host, std::vector<fs::path> owing, OwedHistoryRetry& retry,
                       std::uint64_t now) {
  for (const auto& rec : list_recordings(host.data_folder() / kFileDictationFolder))
    if (owes_history_entry(rec.meta)) owing.push_back(rec.folder);
  if (owing.empty() || !retry.due(now)) return false;
  // Settling adds the entries or drops them: only on the person's settings.
  const store::SettingsInForce in_force = host.settings();
  if (in_force.stand_in) return false;
  const auto settled = settle_owed_history_entries(host.data_folder(), owing, in_force.settings.history);
  if (!settled) {
    retry.failed(now);
    return false;
  }
  retry.succeeded();
  return *settled;
}

// Returns whether anything changed.
bool queue_step(const std::shared_ptr<RecordingsHost>& shared, std::uint64_t now, WorkerTimers& timers) {
  bool changed = false;
  std::vector<fs::path> owing;
  forget_unsaved_meta_of_removed_folders();
  for (const auto& rec : list_recordings(shared->recordings_folder())) {
    if (awaits_recovery(rec.folder.filename().string())) continue;
    if (recording_step(shared, rec, now, owing)) changed = true;
  }
  return owed_history_step(*shared, std::move(owing), timers.owed_history, now) || changed;
}

// Returns false when it waits for the person's settings: defaults standing
// in for them would delete what the person keeps longer. Nothing is lost by
// waiting, and no period is long enough to guess: the file may name any.
bool cleanup_step(RecordingsHost& host, std::uint64_t now) {
  const store::SettingsInForce in_force = host.settings();
  if (in_force.stand_in) return false;
  const std::uint64_t period = static_cast<std::uint64_t>(in_force.settings.archive_days) * kDayMs;
  for (auto& rec : list_recordings(host.recordings_folder())) {
    if (rec.meta.state != RecordingState::done || host.is_claimed(rec.meta.id)) continue;
    // Its text is still to go into the history.
    if (owes_history_entry(rec.meta)) continue;
    if (age_ms(rec.meta, now) < period) continue;
    if (rec.meta.kind == RecordingKind::meeting) {
      if (rec.meta.audio_deleted) continue;
      delete_audio(rec.folder);
      rec.meta.audio_deleted = true;
      (void)write_meta(rec.folder, rec.meta);
    } else {
      std::error_code ignored;
      fs::remove_all(rec.folder, ignored);
    }
  }
  return true;
}

// The worker's life: a cycle, then a wait for a wake-up or the pause.
struct WorkerLoop : std::enable_shared_from_this<WorkerLoop> {
  std::shared_ptr<RecordingsHost> host;
  WorkerSteps steps;
  WorkerTimers timers;

  WorkerLoop(std::shared_ptr<RecordingsHost> h, WorkerSteps s) : host(std::move(h)), steps(std::move(s)) {}

  void cycle() {
    auto self = shared_from_this();
    host->runtime().post_blocking("worker", [self] {
      run_guarded("worker-cycle", [&] { worker_cycle(self->host, self->steps, self->timers); });
      self->host->wake().wait_async(self->host->runtime(), kWorkerPause, [self](bool) { self->cycle(); });
    });
  }
};

}  // namespace

void worker_cycle(const std::shared_ptr<RecordingsHost>& shared, const WorkerSteps& steps, WorkerTimers& timers) {
  RecordingsHost& host = *shared;
  // First, so that the whole cycle acts on the person's settings once they read.
  if (steps.take_back_settings) steps.take_back_settings();
  const std::uint64_t now = now_ms();
  bool changed = queue_step(shared, now, timers);

  const bool hourly = now - std::min(now, timers.last_cleanup) > kCleanupEveryMs || timers.last_cleanup == 0;
  if (hourly) timers.last_cleanup = now;
  if (hourly || timers.cleanup_waits) timers.cleanup_waits = !cleanup_step(host, now);
  if (hourly && steps.expire_share_keys) steps.expire_share_keys(now, list_recordings(host.recordings_folder()));
  if (changed || now >= timers.next_archive_at) {
    const bool complete = !steps.archive || steps.archive(now);
    timers.next_archive_at = now + (complete ? kArchiveEveryMs : kArchiveAfterFailureMs);
  }
  if (changed || now >= timers.next_share_at) {
    timers.next_share_at = now + kShareEveryMs;
    if (steps.share && steps.share(now)) changed = true;
  }
  if (changed) host.emit_changed();
}

void run_worker(std::shared_ptr<RecordingsHost> host, WorkerSteps steps) {
  std::make_shared<WorkerLoop>(host, std::move(steps))->cycle();
}

void resume_notice(std::shared_ptr<RecordingsHost> host) {
  host->runtime().after(std::chrono::milliseconds(2000), [host] {
    host->show_notice("info", "Eine unterbrochene Aufnahme wird nachgeholt", 0);
  });
}

void copy_retried_dictation(RecordingsHost& host, std::string text, std::uint64_t number) {
  ClipboardResult copied = fail(std::string(kClipboardUnreachableText));
  if (!run_guarded("copy-retried", [&] { copied = copy_job(text); }) || !copied) return;
  if (host.dictation_active()) return;
  host.show_notice("info", "Diktat nachgeholt. " + on_clipboard_notice(), number);
}

}  // namespace plappino::recordings
