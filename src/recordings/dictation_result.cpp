#include "recordings/dictation_result.h"

#include <chrono>
#include <system_error>

#include "audio/mic_stream.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/unicode.h"
#include "recordings/delivered_unsaved.h"
#include "recordings/meta.h"
#include "recordings/owed_history.h"
#include "recordings/queue.h"
#include "recordings/recordings_store.h"
#include "recordings/unsaved_meta.h"
#include "store/review_stats.h"

namespace plappino::recordings {

namespace {

namespace fs = std::filesystem;
using server::ApiError;
using server::ApiErrorKind;

constexpr std::string_view kMissingText = "Aufnahme fehlt.";
constexpr std::string_view kPastedNotSavedText = "Eingefügt, aber nicht gespeichert: kein Speicherplatz mehr.";
constexpr std::chrono::seconds kRoomCheckPeriod{10};

// The bar's word for a history entry that could not be written, alone
// (`pasted`: after the paste it stands for) or after another notice.
std::string not_in_history_notice(std::string_view failure, bool pasted) {
  return (pasted ? "Eingefügt, aber nicht im Verlauf gespeichert" : "Nicht im Verlauf gespeichert") +
         why_not_in_history(failure);
}

// True when the folder is gone.
bool remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  return !ec;
}

// A capture that failed still leaves what it wrote: the recording waits for
// the worker, as an interrupted one does after a restart.
DictationOutcome keep_for_retry(const fs::path& folder, const std::string& capture_error) {
  auto meta = read_meta(folder);
  if (!meta) return outcome::Missing{};
  meta->state = RecordingState::pending;
  meta->ended_at = now_ms();
  meta->next_try = 0;
  (void)write_meta(folder, *meta);
  return outcome::UploadFailed{server::temporary_error(capture_error)};
}

// Writes the end of a recording that a full disk left as recording once
// there is room again, so the worker sends it without a restart.
void write_end_when_there_is_room(Runtime& runtime, Notifier& wake, fs::path folder, Meta ended) {
  runtime.after(kRoomCheckPeriod, [&runtime, &wake, folder = std::move(folder), ended = std::move(ended)]() mutable {
    const auto now = read_meta(folder);
    // Removed, or changed by someone else meanwhile: nothing left to do.
    if (!now || now->state != RecordingState::recording) return;
    if (write_meta(folder, ended)) {
      wake.notify();
      return;
    }
    write_end_when_there_is_room(runtime, wake, std::move(folder), std::move(ended));
  });
}

DictationOutcome upload(RecordingsHost& host, const FinishedDictation& d, const std::optional<ProbeResult>& probe) {
  auto meta = read_meta(d.folder);
  if (!meta) return outcome::Missing{};
  // The claim only keeps the worker away; the recording is this task's
  // either way, but only a claim of its own is released.
  const bool claimed = host.claim(d.id);
  if (probe) meta->context = ContextFile{probe->field, probe->material, d.formulate, d.tone};
  else meta->context.reset();
  meta->ended_at = now_ms();
  meta->state = RecordingState::pending;
  if (!write_meta(d.folder, *meta)) {
    if (claimed) host.release(d.id);
    write_end_when_there_is_room(host.runtime(), host.wake(), d.folder, *meta);
    return outcome::UploadFailed{server::temporary_error(server::kSaveFailedText)};
  }

  // A queue that dies must still free the claim and end the dictation.
  QueueResult queued = std::unexpected(server::temporary_error(kTaskDiedText));
  run_guarded("dictation-upload", [&] {
    auto transcriber = host.make_transcriber();
    queued = process_queue(d.folder, *transcriber);
  });
  // An answer the disk had no room to record is in hand all the same. It is
  // this task's to deliver; the worker, once the claim is gone, only writes
  // its record.
  const auto kept = unsaved_meta(d.folder);
  const bool answered_unsaved = !queued && kept && kept->state == RecordingState::done;
  if (answered_unsaved) note_delivered_unsaved(d.folder);
  if (claimed) host.release(d.id);
  if (!queued && !answered_unsaved) return outcome::UploadFailed{queued.error()};

  const auto done = answered_unsaved ? kept : read_meta(d.folder);
  std::string text = done && done->text ? *done->text : std::string();
  if (trim_unicode(text).empty()) return outcome::NothingUnderstood{};
  // Without the probe's result the dictation went out without its context,
  // so nothing was asked to be formulated.
  return outcome::GotText{std::move(text), done->original, probe && probe->material.has_value(),
                          probe && d.formulate, !answered_unsaved};
}

}  // namespace

namespace {

DictationOutcome judge(RecordingsHost& host, const FinishedDictation& d) {
  Result<audio::CaptureResult> capture = fail(audio::kCaptureAbortedText);
  std::optional<ProbeResult> probe;
  const bool stopped = run_guarded("dictation-stop", [&] {
    if (d.capture) capture = audio::stop_capture(*d.capture);
    if (d.join_probe) probe = d.join_probe();
  });
  if (!stopped) capture = fail(audio::kCaptureAbortedText);

  if (!capture) return keep_for_retry(d.folder, capture.error());
  DictationOutcome rejected;
  if (capture->seconds < kMinDictationSeconds) rejected = outcome::TooShort{};
  else if (capture->peak == 0.0f) rejected = outcome::NoSound{};
  else if (capture->speech_seconds < kMinSpeechSeconds) rejected = outcome::NothingHeard{};
  else return upload(host, d, probe);
  remove_folder(d.folder);
  return rejected;
}

void count(RecordingsHost& host, bool ok) { store::update_review_stats(host.data_folder(), ok, now_ms()); }

// Paste (or clipboard), notice, history and the folder after a text came.
// A capture that stopped by itself (a full disk) is told when nothing else is.
void deliver(RecordingsHost& host, const FinishedDictation& d, const DeliveryState& state,
             const outcome::GotText& got, const std::optional<std::string>& capture_error) {
  const bool stand_in = state.in_force.stand_in;
  const bool history = state.in_force.settings.history;
  bool in_history = false;
  // Why the entry is not in the history; none when it is, or is not wanted.
  std::optional<std::string> not_in_history;
  if (stand_in) {
    // Whether the person keeps a history is known once their settings are:
    // the worker then adds the entry or drops it.
    owe_history_entry(d.folder, now_ms());
  } else if (history) {
    // Not lost on a full disk: the record owes it, and it is added once
    // there is room.
    const auto added =
        add_history_entry_or_owe(host.data_folder(), d.folder, got.text, got.original, now_ms(), HistoryPlace::front);
    in_history = added.has_value();
    if (!added) not_in_history = added.error();
  }

  PasteRequest request;
  request.text = got.text;
  request.has_target = state.paste_target.has_value();
  request.target_pid = state.paste_target.value_or(0);
  request.clipboard_only = d.paused_finish;
  request.keep_clipboard = got.original.has_value() && got.has_material;
  ClipboardResult pasted = fail(std::string(kClipboardUnreachableText));
  const PasteEnv env = host.paste_env();
  if (!run_guarded("paste", [&] { pasted = paste_job(request, env); })) pasted = fail(std::string(kTaskDiedText));
  count(host, pasted.has_value());

  // Said after whatever else the bar says of a paste that went: what the
  // clipboard held before could not all be kept.
  const auto and_previous = [&](std::string text) {
    if (pasted && !pasted->previous_lost.empty())
      text += (text.ends_with('.') ? " " : ". ") + std::string(pasted->previous_lost);
    return text;
  };
  // Said after the bar's word on the paste when the text went in but not
  // into the history.
  const auto and_not_in_history = [&](std::string text) {
    if (not_in_history)
      text += (text.ends_with('.') ? " " : ". ") + not_in_history_notice(*not_in_history, false);
    return text;
  };
  bool left_on_clipboard = false;
  if (!pasted) {
    if (in_history) {
      host.show_notice("error", "Einfügen ging nicht. Der Text steht im Verlauf.", d.number);
    } else if (copy_to_clipboard(got.text)) {
      // Without an entry in the history the clipboard is the one place the
      // person can reach the text now.
      host.show_notice("error", "Einfügen ging nicht. " + on_clipboard_notice(), d.number);
    } else {
      host.show_notice("error", "Einfügen ging nicht.", d.number);
    }
  } else if (pasted->left_on_clipboard) {
    left_on_clipboard = true;
    const std::string text = (d.paused_finish ? "Nach 5 Minuten Pause beendet. " : "") + on_clipboard_notice();
    host.show_notice("info", and_not_in_history(text), d.number);
  } else if (got.original && pasted->undoable) {
    host.offer_original(d.number, *got.original);
    // The offer lasts as long as its notice, which then also tells that the
    // text could not be saved.
    const std::string rewritten = got.formulate ? "Ausformuliert" : "Umgeschrieben";
    host.show_notice("rewrite",
                     and_previous(got.saved ? and_not_in_history(rewritten) : std::string(kPastedNotSavedText)),
                     d.number);
  } else if (!got.saved) {
    host.show_notice("error", and_previous(std::string(kPastedNotSavedText)), d.number);
  } else if (got.original) {
    // Without an undo key (a terminal) the own wording cannot take the
    // rewritten text's place: no offer.
    host.show_notice("info", and_previous(and_not_in_history(got.formulate ? "Ausformuliert" : "Umgeschrieben")),
                     d.number);
  } else if (got.formulate) {
    host.show_notice(
        "info", and_previous(and_not_in_history("Ausformulieren ging gerade nicht. Dein Text steht da, wie gesagt.")),
        d.number);
  } else if (capture_error) {
    host.show_notice("error", and_previous(and_not_in_history(*capture_error)), d.number);
  } else if (not_in_history) {
    host.show_notice("error", and_previous(not_in_history_notice(*not_in_history, true)), d.number);
  } else if (!pasted->previous_lost.empty()) {
    host.show_notice("info", pasted->previous_lost, d.number);
  } else {
    host.hide_bar();
  }

  // Folder and audio stay until the person's settings say what goes.
  if (stand_in) return;
  const bool was_pasted = pasted && !left_on_clipboard;
  if (was_pasted && !history) {
    // Removing needs no room: a record the disk could not take goes with
    // its folder. The mark goes only once the folder is gone, so the worker
    // never finds the folder without it and delivers the text again.
    if (remove_folder(d.folder)) forget_delivered_unsaved(d.folder);
  } else if (state.in_force.settings.archive_days == 0 && got.saved) {
    // A record kept in memory keeps its audio: should the program end
    // before there is room, the file still says pending and the next start
    // sends it again.
    delete_audio(d.folder);
  }
}

}  // namespace

std::string upload_failed_notice(const ApiError& error) {
  switch (error.kind) {
    case ApiErrorKind::QuotaUsedUp: return error.text + " Die Aufnahme ist gespeichert.";
    case ApiErrorKind::SignInAgain: return std::string(server::kSignInAgainText) + " Die Aufnahme ist gespeichert.";
    case ApiErrorKind::Refused: return "Der Server nahm die Aufnahme nicht an. Sie ist gespeichert, siehe Verlauf.";
    case ApiErrorKind::Temporary:
    case ApiErrorKind::NotSupported: break;
  }
  return "Gespeichert. Der Text wird nachgeholt.";
}

void handle_dictation_result(RecordingsHost& host, FinishedDictation d) {
  const DictationOutcome result = judge(host, d);
  const DeliveryState state = host.end_dictation();
  // Why the capture stopped by itself, such as a full disk.
  const std::optional<std::string> capture_error =
      d.capture ? audio::capture_status(*d.capture).error : std::nullopt;

  auto reject = [&](std::string_view kind, std::string_view text, bool counts) {
    if (counts) count(host, false);
    host.play_error_tone();
    host.show_notice(kind, text, d.number);
  };
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::TooShort>) {
          reject("info", "Zu kurz", false);
        } else if constexpr (std::is_same_v<T, outcome::NoSound>) {
          reject("error", audio::kSilentMicText, true);
        } else if constexpr (std::is_same_v<T, outcome::NothingHeard>) {
          reject("info", "Nichts gehört", false);
        } else if constexpr (std::is_same_v<T, outcome::NothingUnderstood>) {
          reject("info", "Nichts verstanden", false);
        } else if constexpr (std::is_same_v<T, outcome::Missing>) {
          reject("error", kMissingText, true);
          host.emit_changed();
        } else if constexpr (std::is_same_v<T, outcome::UploadFailed>) {
          reject("error", capture_error ? *capture_error : upload_failed_notice(o.error), true);
          host.refresh_account();
          host.emit_changed();
        } else {
          deliver(host, d, state, o, capture_error);
          host.emit_changed();
        }
      },
      result);
}

void spawn_dictation_result(std::shared_ptr<RecordingsHost> host, FinishedDictation dictation) {
  Runtime& rt = host->runtime();
  rt.post_blocking("dictation-result", [host = std::move(host), d = std::move(dictation)]() mutable {
    handle_dictation_result(*host, std::move(d));
  });
}

}  // namespace plappino::recordings
