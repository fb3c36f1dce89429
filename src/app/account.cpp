/*
 * Takes in what the server says about the account and passes it on to the parts that depend on it.
 * Full answers and plain minute counts both go through apply_quota, which merges them into the
 * shared state under its lock. After the lock is released it makes recordings that waited for
 * minutes due again, relabels the tray on the main thread and tells the main window. Team settings
 * take a separate way, into slots of their own.
 */
#include "app/account.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/slots.h"
#include "base/numbers.h"
#include "recordings/recordings_store.h"
#include "recordings/unsaved_meta.h"
#include "recordings/upload_errors.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

// Negative, infinite and NaN values count as 0, so the minutes shown are built from finite
// numbers.
double counted(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

// The error text itself is the marker: a record saved with a different wording is not recognised
// as waiting for minutes.
bool waits_for_minutes(const recordings::Meta& meta) {
  return meta.state != recordings::RecordingState::done && !meta.failed && meta.error == recordings::kQuotaWaitText;
}

// Makes one waiting recording due, under its claim so that no upload of it
// runs meanwhile; a recording being processed is left to its processor.
bool make_due(Core& core, const recordings::Recording& recording) {
  const std::string id = recording.folder.filename().string();
  // A failed claim belongs to someone else, so this returns without releasing it.
  if (!claim_recording(core, id)) return false;
  bool written = false;
  // A record the disk had no room for is the latest state, and the one a
  // later write must not take back.
  if (auto meta = recordings::current_meta(recording.folder); meta && waits_for_minutes(*meta)) {
    // Zero lies before any present time, so the next try is due at once. The record was read again
    // under the claim, as it may have changed since the caller looked.
    meta->next_try = 0;
    written = recordings::save_meta(recording.folder, *meta).has_value();
  }
  release_recording(core, id);
  return written;
}

void make_waiting_recordings_due(Core& core) {
  bool any = false;
  for (const auto& recording : recordings::list_recordings(store::recordings_dir()))
    if (const auto meta = recordings::current_meta(recording.folder);
        meta && waits_for_minutes(*meta) && make_due(core, recording))
      any = true;
  // One wake-up after the whole pass, and only if at least one record was really saved.
  if (any) core.wake->notify();
}

void relabel_tray_quota(const AppHandle& app, std::string line) {
  app.shell->run_on_main([app, line = std::move(line)] {
    std::shared_ptr<shell::MenuItem> item;
    {
      // The lock is held only to copy the pointer; the copy keeps the item alive while its text is
      // set without the lock.
      auto tray = app.core->tray.lock();
      if (tray->icon == TrayIcon::not_set) return;
      item = tray->quota;
    }
    if (item) item->set_text(line);
  });
}

}  // namespace

// Without a limit minutes never run out; use equal to the limit already counts as used up.
bool minutes_used_up(const server::Quota& quota) {
  return quota.limit_seconds && quota.used_seconds >= *quota.limit_seconds;
}

std::string quota_line(const server::Quota& quota) {
  if (!quota.limit_seconds) return "Unbegrenzt diktieren";
  const double limit = counted(*quota.limit_seconds);
  const double used = counted(quota.used_seconds);
  // Rounds the rest up to whole minutes: 3,541 of 3,600 s used leaves 59 s, and (59 + 59) / 60
  // gives 1. Use beyond the limit shows 0.
  const auto remaining = saturating_cast<std::uint64_t>(std::floor((std::max(limit - used, 0.0) + 59.0) / 60.0));
  const auto total = saturating_cast<std::uint64_t>(std::floor(limit / 60.0));
  return "Noch " + std::to_string(remaining) + " von " + std::to_string(total) + " Minuten diesen Monat";
}

void apply_quota(const AppHandle& app, std::optional<AccountAnswer> answer) {
  if (answer) {
    bool requeue = false;
    {
      auto state = app.core->state.lock();
      const auto& stored = state->account;
      if (!stored) {
        // With nothing stored yet there is no change to compare, so any minutes left are reason
        // enough to try waiting recordings.
        requeue = !minutes_used_up(answer->me.quota);
      } else {
        // Only the change from used up to available counts; otherwise every refresh would rewrite
        // the waiting records.
        requeue = minutes_used_up(stored->me.quota) && !minutes_used_up(answer->me.quota);
        // Such an answer knows nothing but the quota, so the stored account is kept and only its
        // quota replaced.
        if (answer->minutes_only) {
          server::Quota quota = answer->me.quota;
          answer = *stored;
          answer->me.quota = quota;
        }
      }
      // A new object instead of a change in place, so whoever still holds the old pointer keeps a
      // consistent account.
      state->account = std::make_shared<const AccountAnswer>(*answer);
    }
    if (requeue) make_waiting_recordings_due(*app.core);
    relabel_tray_quota(app, quota_line(answer->me.quota));
  }
  (void)app.shell->emit_to(shell::kMainWindow, "changed");
}

void apply_minutes(const AppHandle& app, const server::Quota& quota) {
  apply_quota(app, AccountAnswer{server::MeState{quota, std::nullopt}, true});
}

void print_quota_line(const server::Quota& quota) { std::fprintf(stderr, "%s\n", quota_line(quota).c_str()); }

void refresh_account(const AppHandle& app) {
  app.tasks().post_blocking("account-refresh", [app] {
    server::refresh_me(app.core->api, app.core->store,
                       [&](server::MeState me) { apply_quota(app, AccountAnswer{std::move(me), false}); });
  });
}

void set_team(const Json* team, std::uint64_t at_ms) {
  // Without a team an empty setting is stored with its time, which replaces an earlier team's.
  team_setting().set(TeamSetting{at_ms, team ? server::read_team_settings(*team) : std::nullopt});
  std::optional<std::string> meeting_template;
  if (team && team->is_object())
    if (auto it = team->find("meetingTemplate"); it != team->end() && it->is_string())
      meeting_template = it->get<std::string>();
  // Set on every call: a missing template or one that is not a string clears the previous one.
  team_template().set(std::move(meeting_template));
}

}  // namespace plappino::app
