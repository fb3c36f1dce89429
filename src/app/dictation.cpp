/*
 * Moves a dictation between idle, recording and finishing. Finish and discard check and change the
 * phase in one hold of the state lock, take the capture and probe out of the shared state there,
 * and do the audible and visible work after letting go. A start needs two holds, because the
 * folder and the capture are made between them, so it looks for a meeting twice. The dictation
 * counter numbers each start that was not refused and ties offers, ducking and the status loop to
 * it.
 */
#include "app/dictation.h"

#include <system_error>
#include <utility>

#include "app/bar.h"
#include "app/ducking_gate.h"
#include "app/notices.h"
#include "app/probe.h"
#include "app/recording_folders.h"
#include "app/recordings_host.h"
#include "app/shortcut.h"
#include "app/status_loop.h"
#include "app/tones.h"
#include "app/tray.h"
#include "app/use_original.h"
#include "audio/capture.h"
#include "audio/ducking.h"
#include "base/clock.h"
#include "platform/front_application.h"
#include "recordings/dictation_tone.h"
#include "recordings/meta.h"
#include "recordings/recordings_store.h"
#include "server/swiss.h"
#include "store/own_words.h"
#include "store/paths.h"
#include "store/server_choice.h"

namespace plappino::app {
namespace {

// What a start owns before the shared state knows of it. The capture is shared because the running
// dictation, the finished one and the job that stops it can each hold on to it.
struct NewDictation {
  std::filesystem::path folder;
  std::shared_ptr<audio::CaptureHandle> capture;
};

// `settings` is the copy taken when the start was let through, so language, words, domains and
// server stay as they were then, even if the settings change while recording.
recordings::Meta first_meta(const AppHandle& app, const std::string& id, const store::Settings& settings) {
  recordings::Meta meta;
  meta.id = id;
  meta.kind = recordings::RecordingKind::dictation;
  meta.state = recordings::RecordingState::recording;
  meta.created_at = now_ms();
  meta.language = settings.language;
  meta.smooth = settings.smooth;
  meta.words = store::collect_dictation_words(store::own_word_pairs(settings.fixups));
  meta.domains = settings.domains;
  meta.node = store::server_base(app.core->api.base, app.core->store, server::detect_swiss_region(), settings.swiss);
  return meta;
}

// Folder, meta.json and capture of a new dictation, or the text of what failed.
Result<NewDictation> make_recording(const AppHandle& app, const store::Settings& settings) {
  auto created = recordings::create_recording_folder(store::recordings_dir(), now_ms());
  if (!created) return fail(std::string(kNoRoomForRecordingText));
  // Written before the capture starts, so sound is only recorded into a folder that already has
  // its description.
  if (!recordings::write_meta(created->folder, first_meta(app, created->id, settings))) {
    remove_recording_folder(created->folder);
    return fail(std::string(kNoRoomForRecordingText));
  }
  // The last step that can fail: whatever goes wrong up to here leaves just the folder to remove.
  auto capture = audio::start_capture(created->folder, false);
  if (!capture) {
    remove_recording_folder(created->folder);
    return fail(capture.error());
  }
  return NewDictation{created->folder, std::make_shared<audio::CaptureHandle>(std::move(*capture))};
}

// Other sound back, then the tone.
void restore_and_tone(const AppHandle& app, std::span<const audio::ToneNote> notes) {
  // The span only points at the caller's notes, and the job runs later, so the job gets its own
  // copy.
  std::vector<audio::ToneNote> copy(notes.begin(), notes.end());
  app.tasks().post_blocking("restore-volume", [app, copy = std::move(copy)] {
    // Both calls share one job to keep their order; as two jobs the tone could come while the
    // volume is still lowered.
    audio::restore_output_volume();
    play_tone(app, copy);
  });
}

// The timer is not cancelled when the dictation pauses or ends. The number travels with it, so the
// gate is asked about the dictation that set the timer and not about whichever runs 300 ms later.
void delayed_duck(const AppHandle& app, std::uint64_t number) {
  app.tasks().after(kDuckDelay, [app, number] {
    app.tasks().post_blocking("duck", [app, number] {
      CoreDuckingGate gate(*app.core);
      audio::duck_output_volume(gate, number);
    });
  });
}

// None when nothing is in front or when this program itself is; the dictation still records then.
std::optional<std::int32_t> paste_target() {
  const auto front = platform::frontmost_application();
  if (!front || front->pid == platform::own_pid()) return std::nullopt;
  return front->pid;
}

}  // namespace

// The field kind counts only when formulating, and a kind without a name gets the general text:
// (true, "mail") gives "Formuliert: Mail …", (true, "other") gives "Formuliert …", (false, "mail")
// gives "Schreibt …".
std::string writing_label(bool formulate, std::string_view field_kind) {
  if (!formulate) return "Schreibt …";
  if (auto name = field_kind_name(field_kind)) return "Formuliert: " + *name + " …";
  return "Formuliert …";
}

void start_dictation(const AppHandle& app) {
  std::uint64_t n = 0;
  store::Settings settings;
  bool meeting_runs = false;
  {
    auto state = app.core->state.lock();
    if (state->phase != DictationPhase::idle) return;
    meeting_runs = state->meeting.has_value();
    if (meeting_runs) {
      state->shortcut_state = ShortcutState::up;
    } else {
      // Copied out so that the slow part, making the folder and starting the capture, runs without
      // the lock.
      n = state->dictation_counter;
      settings = state->settings;
    }
  }
  if (meeting_runs) {
    show_notice(app, "info", kMeetingBlocksDictationText, 0);
    return;
  }

  auto recording = make_recording(app, settings);
  if (!recording) {
    {
      auto state = app.core->state.lock();
      state->shortcut_state = ShortcutState::up;
      // A failed start uses up a number too: from 0 the counter goes to 1, and the original
      // offered by dictation 0 is dropped below. A start refused for a meeting leaves the counter
      // alone.
      state->dictation_counter = n + 1;
    }
    drop_originals_before(app, n + 1);
    play_tone(app, audio::error_tone);
    show_notice(app, "error", recording.error(), n + 1);
    return;
  }

  const std::uint64_t number = n + 1;
  // Asked before the bar is shown and outside the lock; the result is stored only if the start
  // goes through.
  const auto target = paste_target();
  bool meeting_started = false;
  {
    auto state = app.core->state.lock();
    // A meeting may have started while the capture was starting: the two
    // never record together.
    meeting_started = state->meeting.has_value();
    if (meeting_started) {
      state->shortcut_state = ShortcutState::up;
    } else {
      // Set together in one hold, so whoever sees the recording phase also finds the capture,
      // target and probe. Field kind and formulate are put back to their defaults, or the last
      // dictation's values would carry over.
      state->dictation = RunningDictation{recording->folder, recording->capture};
      state->field_kind = std::string(kFieldKindOther);
      state->formulate = false;
      state->paste_target = target;
      state->context_probe = start_probe(app, number);
      state->phase = DictationPhase::recording;
      state->dictation_counter = number;
    }
  }
  if (meeting_started) {
    // The capture already runs but never reached the state, so neither finish nor discard could
    // stop it; this start has to.
    stop_capture_aside(app, recording->capture, recording->folder);
    show_notice(app, "info", kMeetingBlocksDictationText, 0);
    return;
  }

  drop_originals_before(app, number);
  (void)app.shell->register_shortcut(kEscapeShortcut);
  play_tone(app, audio::start_tone);
  // The start tone gets 300 ms before the output volume goes down.
  delayed_duck(app, number);
  listening_text(app);
  refresh_tray(app);
  start_status_loop(app, number);
}

void finish_dictation(const AppHandle& app, bool after_pause) {
  recordings::FinishedDictation finished;
  std::optional<RunningDictation> taken;
  std::shared_ptr<ContextProbe> probe;
  std::string field_kind;
  {
    auto state = app.core->state.lock();
    if (state->phase != DictationPhase::recording) return;
    state->phase = DictationPhase::finishing;
    state->shortcut_state = ShortcutState::up;
    field_kind = state->field_kind;
    // Taken from the settings as they are now, not from those at the start, because the field kind
    // can change while recording.
    finished.tone = recordings::dictation_tone(state->settings.tone, field_kind);
    // Moved out and not copied: the state lets go of the capture and the probe, and `finished`
    // carries them on to the result task.
    taken = std::exchange(state->dictation, std::nullopt);
    probe = std::exchange(state->context_probe, nullptr);
    finished.number = state->dictation_counter;
    finished.formulate = state->formulate;
  }
  finished.paused_finish = after_pause;
  (void)app.shell->unregister_shortcut(kEscapeShortcut);
  restore_and_tone(app, audio::stop_tone);
  refresh_tray(app);
  // On the main thread, after any listening state read before the phase
  // changed.
  change_bar_in_order(app, [app, label = writing_label(finished.formulate, field_kind)] {
    show_bar_text(app, "work", label);
  });
  if (!taken) return;  // the phase rules this out; the probe is let go
  finished.folder = taken->folder;
  // The folder's name is the id that was written to meta.json at the start.
  finished.id = taken->folder.filename().string();
  finished.capture = taken->capture;
  // The closure shares ownership of the probe, so it lives until the result task has asked for its
  // answer. Without a probe the function stays empty.
  if (probe) finished.join_probe = [probe] { return probe->join(); };
  start_dictation_result(app, std::move(finished));
}

void discard_dictation(const AppHandle& app) {
  std::optional<RunningDictation> taken;
  {
    auto state = app.core->state.lock();
    if (state->phase != DictationPhase::recording) return;
    // Straight to idle, without a finishing phase: a new dictation may start while the old capture
    // is still being stopped.
    state->phase = DictationPhase::idle;
    state->shortcut_state = ShortcutState::up;
    state->context_probe.reset();
    taken = std::exchange(state->dictation, std::nullopt);
  }
  (void)app.shell->unregister_shortcut(kEscapeShortcut);
  if (taken) {
    // Marked before the capture is stopped, so the folder counts as discarded however long the
    // stopping takes. The folder itself stays.
    recordings::mark_discarded(taken->folder);
    stop_capture_aside(app, taken->capture);
  }
  refresh_tray(app);
  // Queued like the other changes of the bar, so a listening text queued earlier cannot bring it
  // back after it was hidden.
  change_bar_in_order(app, [app] { hide_bar(app); });
  restore_and_tone(app, audio::error_tone);
}

}  // namespace plappino::app
