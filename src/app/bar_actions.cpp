/*
 * Carries out a button's action on the running dictation or meeting. `bar_action` takes a snapshot
 * of what runs, picks a branch by the action's name and hands the work to the dictation, meeting,
 * notice and tray functions. The state lock is released before the bar or the tray is refreshed.
 * The call offer is shared through the number `offer_shown_at`, where 0 means that no offer is
 * open; whoever sets it to 0 owns the answer.
 */
#include "app/bar_actions.h"

#include <utility>

#include "app/bar.h"
#include "app/dictation.h"
#include "app/inline_commands.h"
#include "app/meeting_control.h"
#include "app/meeting_tasks.h"
#include "app/notices.h"
#include "app/slots.h"
#include "app/status_loop.h"
#include "app/tones.h"
#include "app/tray.h"
#include "audio/capture.h"
#include "platform/open_command.h"
#include "platform/screen_capture.h"
#include "recordings/recordings_store.h"

namespace plappino::app {
namespace {

// A copy made under one lock, so its three values belong together; the state itself may move on
// afterwards.
struct Situation {
  bool meeting = false;
  DictationPhase phase = DictationPhase::idle;
  std::optional<std::string> recording_id;
};

Situation situation(const AppHandle& app) {
  auto state = app.core->state.lock();
  Situation s;
  s.meeting = state->meeting.has_value();
  s.phase = state->phase;
  // The id is the folder's last part: "/tmp/rec/1700000000000-0000abcd" gives
  // "1700000000000-0000abcd". A dictation that is already finishing gives none, so it can't be
  // discarded any more.
  if (state->meeting)
    s.recording_id = state->meeting->folder.filename().string();
  else if (state->phase == DictationPhase::recording && state->dictation)
    s.recording_id = state->dictation->folder.filename().string();
  return s;
}

void store_pause(const std::shared_ptr<audio::CaptureHandle>& capture, bool pause) {
  if (capture && capture->pause) capture->pause->store(pause);
}

void set_paused(const AppHandle& app, bool pause) {
  // Carries out of the locked block which recording was paused, so that the lock is free again
  // when the bar and the tray are refreshed.
  enum class Paused { nothing, meeting, dictation } paused = Paused::nothing;
  {
    auto state = app.core->state.lock();
    if (state->meeting) {
      store_pause(state->meeting->capture, pause);
      paused = Paused::meeting;
    } else if (state->dictation && state->phase == DictationPhase::recording) {
      store_pause(state->dictation->capture, pause);
      paused = Paused::dictation;
    }
  }
  if (paused == Paused::meeting) {
    // During a dictation's phases the bar is left alone; only the tray follows the meeting's
    // pause.
    if (app.core->state.lock()->phase == DictationPhase::idle) show_meeting_bar(app);
    refresh_tray(app);
  } else if (paused == Paused::dictation) {
    apply_dictation_pause(app, pause, std::nullopt);
    listening_text(app);
    refresh_tray(app);
  }
}

// The person's answer to the call offer counts once: whoever clears
// `offer_shown_at` first acts.
bool take_offer() {
  std::uint64_t shown = offer_shown_at().load();
  // Swaps only if the number is still the one just read. Of two callers that both read 9, one gets
  // true; an offer renumbered to 10 in between stays open.
  return shown != 0 && offer_shown_at().compare_exchange_strong(shown, 0);
}

}  // namespace

void bar_action(const AppHandle& app, std::string_view action, const std::optional<std::string>& id) {
  const Situation now = situation(app);
  if (action == "allow") {
    (void)platform::screen_capture_request();
    app.tasks().post_blocking("open screen capture pane",
                              [] { (void)platform::run_open({std::string(kScreenCapturePane)}); });
  } else if (action == "pause" || action == "resume") {
    set_paused(app, action == "pause");
  } else if (action == "finish") {
    // A second click while the dictation is finishing matches neither branch unless a meeting
    // runs.
    if (now.phase == DictationPhase::recording)
      finish_dictation(app, false);
    else if (now.meeting)
      stop_meeting(app, std::nullopt);
  } else if (action == "discard") {
    // The id ties the answer to the recording the person was asked about: one started since has
    // another id and is kept.
    if (!id || !now.recording_id || *id != *now.recording_id) return;
    if (now.phase == DictationPhase::recording)
      discard_dictation(app);
    else if (now.meeting)
      discard_meeting(app);
  } else if (action == "offer-no") {
    if (take_offer()) hide_bar(app);
  } else if (action == "offer-start") {
    // Clears the offer even when a meeting already runs; only the start is then left out.
    const std::uint64_t shown = offer_shown_at().exchange(0);
    if (shown != 0 && !now.meeting)
      if (auto started = start_meeting(app); !started) show_notice(app, "error", started.error(), 0);
  } else if (action == "offer-notice") {
    // Only reads the number, so the offer can still be started or declined after the copy.
    if (offer_shown_at().load() == 0) return;
    (void)copy_text_to_pasteboard(meeting_notice_text(*app.core));
    update_bar(app, meeting_offer_text(true));
  }
}

void discard_meeting(const AppHandle& app) {
  // Taking the meeting out first makes a second call find none. It also lets the notice below
  // stand alone: with a meeting still in the state it would only replace the meeting bar's label.
  auto meeting = take_meeting(*app.core);
  if (!meeting) return;
  recordings::mark_discarded(meeting->folder);
  refresh_tray(app);
  play_tone(app, audio::error_tone);
  show_notice(app, "info", "Meeting verworfen", 0);
  finalise_discarded_meeting(app, std::move(*meeting));
}

}  // namespace plappino::app
