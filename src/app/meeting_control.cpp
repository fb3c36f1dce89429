/*
 * Takes a meeting from a free state to a running capture and back out again. A start copies the
 * settings under the state lock, writes the folder and its record, starts the capture without the
 * lock, and enters the meeting into the state only after a second look at the dictation phase.
 * Tray, tone, bar and monitor follow once it is entered. A stop works the other way round: it
 * takes the meeting out of the state first, shows the outcome, then leaves the closing of the
 * capture to finalise_meeting.
 */
#include "app/meeting_control.h"

#include <fstream>
#include <memory>

#include "app/bar.h"
#include "app/calendar_commands.h"
#include "app/dictation.h"
#include "app/notices.h"
#include "app/recording_folders.h"
#include "app/slots.h"
#include "app/tones.h"
#include "app/meeting_tasks.h"
#include "app/tray.h"
#include "app/windows.h"
#include "audio/capture.h"
#include "audio/tones.h"
#include "base/clock.h"
#include "meetings/calendar_cache.h"
#include "meetings/calendar_refresh.h"
#include "recordings/meeting_status.h"
#include "recordings/meta.h"
#include "recordings/recordings_store.h"
#include "server/swiss.h"
#include "store/own_words.h"
#include "store/paths.h"
#include "store/server_choice.h"

namespace plappino::app {
namespace {

// The `language` setting up to its first "-".
std::string base_language(const std::string& language) { return language.substr(0, language.find('-')); }

recordings::Meta meeting_meta(const AppHandle& app, const std::string& id, std::uint64_t now,
                              const store::Settings& settings) {
  recordings::Meta meta;
  meta.id = id;
  meta.kind = recordings::RecordingKind::meeting;
  meta.state = recordings::RecordingState::recording;
  meta.created_at = now;
  // "de-CH" is stored as "de"; a setting without a hyphen is kept whole.
  meta.language = base_language(settings.language);
  meta.smooth = true;
  meta.words = store::collect_dictation_words(store::own_word_pairs(settings.fixups));
  meta.node = store::server_base(app.core->api.base, app.core->store, server::detect_swiss_region(), settings.swiss);
  // The person's own template wins; the team's is copied in only while that setting is empty.
  if (!settings.meeting_template.empty())
    meta.template_ = settings.meeting_template;
  else
    meta.template_ = team_template().copy();
  return meta;
}

}  // namespace

Result<void> start_meeting(const AppHandle& app) {
  store::Settings settings;
  {
    auto state = app.core->state.lock();
    if (state->phase != DictationPhase::idle) return fail(std::string(kDictationBlocksMeetingText));
    settings = state->settings;
  }

  // One clock reading serves the record, the calendar lookup and the monitor. RunningMeeting and
  // monitor_meeting must get the same value, since the monitor finds its meeting by it.
  const std::uint64_t now = now_ms();
  auto created = recordings::create_recording_folder(store::recordings_dir(), now);
  if (!created) return fail(std::string(kNoRoomForRecordingText));
  recordings::Meta meta = meeting_meta(app, created->id, now, settings);
  meta.event = meetings::event_for_meeting(now);
  if (!recordings::write_meta(created->folder, meta)) {
    remove_recording_folder(created->folder);
    return fail(std::string(kNoRoomForRecordingText));
  }
  // Old calendar events may not know this meeting yet: they are fetched
  // again and the event written beside the record when one is found.
  if (!meta.event && meetings::calendar_events_stale(now))
    meetings::start_write_event_json(app.tasks(), calendar_access(*app.core), created->folder, now);

  auto capture = audio::start_capture(created->folder, true);
  if (!capture) {
    remove_recording_folder(created->folder);
    return fail(capture.error());
  }
  // Shared, because the monitor copies the pointer out under the lock and reads the capture's
  // status after letting go of it.
  auto handle = std::make_shared<audio::CaptureHandle>(std::move(*capture));

  bool dictation_started = false;
  {
    auto state = app.core->state.lock();
    // A dictation may have started while the capture was starting: the two
    // never record together.
    dictation_started = state->phase != DictationPhase::idle;
    if (!dictation_started) {
      state->meeting = RunningMeeting{created->folder, handle, now};
      state->call_over = false;
    }
  }
  // Acted on outside the block above, so the state lock is already free. The capture is running by
  // now and has to be stopped, not just dropped with its folder.
  if (dictation_started) {
    stop_capture_aside(app, std::move(handle), created->folder);
    return fail(std::string(kDictationBlocksMeetingText));
  }

  refresh_tray(app);
  play_tone(app, audio::start_tone);
  show_meeting_bar(app);
  // Needs the meeting in the state: a tick that finds none with this start time ends the monitor
  // for good.
  monitor_meeting(app, now);
  (void)app.shell->emit_to(shell::kMainWindow, "changed");
  return {};
}

void stop_meeting(const AppHandle& app, const std::optional<std::string>& error) {
  auto meeting = take_meeting(*app.core);
  if (!meeting) return;
  refresh_tray(app);
  if (!error) {
    play_tone(app, audio::stop_tone);
    show_notice(app, "info", kMeetingSavedText, 0);
  } else {
    // Written before finalise_meeting wakes the worker, so the reason is in the folder by then.
    std::ofstream(meeting->folder / recordings::kStoppedMarker, std::ios::binary | std::ios::trunc) << *error;
    play_tone(app, audio::error_tone);
    show_notice(app, "error", *error, 0);
    show_main_window(app, "meetings");
  }
  // Moves the meeting away, so its folder and capture must not be used after this.
  finalise_meeting(app, std::move(*meeting));
}

Result<bool> toggle_meeting(const AppHandle& app) {
  if (meeting_running(app)) {
    stop_meeting(app, std::nullopt);
    return false;
  }
  // A refused start returns its failure here, so the caller gets neither true nor false.
  PLAPPINO_TRY(start_meeting(app));
  return true;
}

bool meeting_running(const AppHandle& app) { return app.core->state.lock()->meeting.has_value(); }

}  // namespace plappino::app
