/*
 * Carries out the tray menu's choices and keeps icon, tooltip and menu in step with a running
 * dictation or meeting. A pass takes a snapshot under the state lock, releases it, then takes the
 * tray lock and applies what differs from the icon, kind and pause last shown. The stored shown
 * values also decide whether the pause item pauses or resumes, so they must change together with
 * the labels.
 */
#include "app/tray.h"

#include <string>

#include "app/app_context.h"
#include "app/bar_actions.h"
#include "app/inline_commands.h"
#include "app/maintenance.h"
#include "app/meeting_control.h"
#include "app/notices.h"
#include "app/tray_pictures.h"
#include "app/windows.h"
#include "audio/capture.h"

namespace plappino::app {
namespace {

struct RecordingSituation {
  RecordingKind kind = RecordingKind::none;
  bool paused = false;
};

// A missing capture, or one without a pause flag, counts as not paused.
bool capture_paused(const std::shared_ptr<audio::CaptureHandle>& capture) {
  return capture && capture->pause && capture->pause->load();
}

// A meeting is looked at first and wins over a dictation. A dictation outside the recording phase
// yields none, so its items leave the menu while it is still finishing.
RecordingSituation recording_situation(const AppHandle& app) {
  auto state = app.core->state.lock();
  if (state->meeting) return {RecordingKind::meeting, capture_paused(state->meeting->capture)};
  if (state->dictation && state->phase == DictationPhase::recording)
    return {RecordingKind::dictation, capture_paused(state->dictation->capture)};
  return {};
}

void set_labels(const TrayState& tray, RecordingKind kind, bool paused) {
  const std::string word = kind == RecordingKind::meeting ? "Meeting" : "Diktat";
  if (tray.rec_pause) tray.rec_pause->set_text(word + (paused ? " fortsetzen" : " pausieren"));
  if (tray.rec_finish) tray.rec_finish->set_text(word + " beenden");
  if (tray.rec_discard) tray.rec_discard->set_text(word + " verwerfen …");
}

void show_recording_items(const TrayState& tray) {
  if (!tray.menu) return;
  // The position has to be read before the item is removed. With hotkey, quota, a separator and
  // then `meeting` it is 3, so the recording items land at 3, 4 and 5.
  const auto position = tray.meeting ? tray.menu->position_of(tray.meeting) : std::nullopt;
  if (tray.meeting) (void)tray.menu->remove(tray.meeting);
  std::size_t at = position.value_or(kRecordingItemsPosition);
  for (const auto& item : {tray.rec_pause, tray.rec_finish, tray.rec_discard})
    if (item && tray.menu->insert(item, at)) ++at;
}

void show_meeting_item(const TrayState& tray) {
  if (!tray.menu) return;
  // `rec_pause` stands first of the three, so its place is where the meeting item goes back; it is
  // read before the removal.
  const auto position = tray.rec_pause ? tray.menu->position_of(tray.rec_pause) : std::nullopt;
  for (const auto& item : {tray.rec_pause, tray.rec_finish, tray.rec_discard})
    if (item) (void)tray.menu->remove(item);
  if (tray.meeting) (void)tray.menu->insert(tray.meeting, position.value_or(kRecordingItemsPosition));
}

}  // namespace

void on_tray_menu(const AppHandle& app, std::string_view item_id) {
  if (item_id == "rec_pause") {
    bool resume = false;
    {
      // Goes by what the menu shows, not by the capture's flag, so a click does what its label
      // said. The lock ends before bar_action runs.
      auto tray = app.core->tray.lock();
      resume = tray->shown_kind != RecordingKind::none && tray->shown_paused;
    }
    bar_action(app, resume ? "resume" : "pause", std::nullopt);
  } else if (item_id == "rec_finish") {
    bar_action(app, "finish", std::nullopt);
  } else if (item_id == "rec_discard") {
    (void)app.shell->emit_to(shell::kOverlayWindow, "overlay-confirm");
  } else if (item_id == "updates") {
    check_updates(app);
  } else if (item_id == "news") {
    // The opener is waited for off the main thread; its failure is ignored.
    app.tasks().post_blocking("open news",
                              [app] { (void)app.shell->open_url(std::string(kMakerWebSite) + "/neuigkeiten/"); });
  } else if (item_id == "quit") {
    app.shell->request_exit(0);
  } else if (item_id == "settings") {
    show_main_window(app, "einstellungen");
  } else if (item_id == "history") {
    show_main_window(app, "verlauf");
  } else if (item_id == "meetings") {
    show_main_window(app, "meetings");
  } else if (item_id == "meeting") {
    if (auto toggled = toggle_meeting(app); !toggled) show_notice(app, "error", toggled.error(), 0);
  } else if (item_id == "notice") {
    // A pasteboard that cannot be written is skipped silently.
    (void)copy_text_to_pasteboard(meeting_notice_text(*app.core));
    show_notice(app, "info", "Hinweis kopiert. Einfügen und vorlesen oder schicken.", 0);
  }
}

void refresh_tray(const AppHandle& app) {
  app.shell->run_on_main([app] { tray_recording_state(app); });
}

void tray_recording_state(const AppHandle& app) {
  const RecordingSituation now = recording_situation(app);
  // A paused recording shows the idle icon and tooltip but keeps its menu items.
  const bool recording = now.kind != RecordingKind::none && !now.paused;

  auto tray = app.core->tray.lock();
  // Until set-up has stored the items nothing is recorded as shown either, so the first pass after
  // it still sees the whole change.
  if (tray->icon == TrayIcon::not_set) return;
  const TrayIcon icon = recording ? TrayIcon::recording : TrayIcon::idle;
  if (icon != tray->icon) {
    if (auto shown = app.shell->tray(kTrayId)) {
      (void)shown->set_icon(tray_picture(recording));
      (void)shown->set_tooltip(std::string(recording ? kTrayRecordingTooltip : kTrayTooltip));
    }
    tray->icon = icon;
  }
  const RecordingKind before = tray->shown_kind;
  // The items are swapped only when a recording begins or ends. A pause, or a change straight from
  // one kind to the other, rewrites the labels in place.
  if (before == RecordingKind::none && now.kind != RecordingKind::none) {
    set_labels(*tray, now.kind, now.paused);
    show_recording_items(*tray);
  } else if (before != RecordingKind::none && now.kind == RecordingKind::none) {
    show_meeting_item(*tray);
  } else if (now.kind != RecordingKind::none && (before != now.kind || tray->shown_paused != now.paused)) {
    set_labels(*tray, now.kind, now.paused);
  }
  tray->shown_kind = now.kind;
  tray->shown_paused = now.paused;
}

}  // namespace plappino::app
