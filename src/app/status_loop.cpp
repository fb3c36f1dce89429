/*
 * Watches a recording dictation with a timer callback that sets up its own successor. Each tick
 * fetches the capture under the state lock, lets `status_tick` decide from plain values, then ends
 * the dictation, applies a changed pause, or redraws bar and tray. The loop holds only the
 * dictation's number and its own memory, so it needs no cancelling: it stops when the state no
 * longer matches. The bar's text is read afresh on the main thread, not passed along from the
 * tick.
 */
#include "app/status_loop.h"

#include <array>
#include <memory>
#include <utility>

#include "app/bar.h"
#include "app/dictation.h"
#include "app/ducking_gate.h"
#include "app/shortcut.h"
#include "app/tray.h"
#include "audio/ducking.h"
#include "base/clock.h"

namespace plappino::app {
namespace {

constexpr std::chrono::milliseconds kTickPeriod{1000};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kFieldKindNames{{
    {"mail", "Mail"},
    {"chat", "Chat"},
    {"note", "Notiz"},
    {"document", "Dokument"},
    {"prompt", "KI-Chat"},
    {"social", "Beitrag"},
}};

// The running dictation `number`, while it records: its capture.
std::shared_ptr<audio::CaptureHandle> recording_capture(const AppHandle& app, std::uint64_t number) {
  auto state = app.core->state.lock();
  // The counter is compared as well as the phase: a loop left over from an earlier dictation would
  // otherwise adopt the capture of a newer one.
  if (state->dictation_counter != number || state->phase != DictationPhase::recording || !state->dictation)
    return nullptr;
  return state->dictation->capture;
}

void schedule_tick(const AppHandle& app, std::uint64_t number, std::shared_ptr<StatusMemory> memory) {
  // The callback is mutable so that it can move `memory` into the next tick's callback.
  app.tasks().after(kTickPeriod, [app, number, memory = std::move(memory)]() mutable {
    const auto capture = recording_capture(app, number);
    // Returning without scheduling again is what ends the loop.
    if (!capture) return;
    const audio::CaptureStatus status = audio::capture_status(*capture);
    const bool paused = capture->pause && capture->pause->load();
    const StatusTick tick = status_tick(*memory, status, paused, now_ms());
    if (tick.end != TickEnd::none) {
      finish_dictation(app, tick.end == TickEnd::finish_after_pause);
      return;
    }
    if (tick.paused_changed) apply_dictation_pause(app, *tick.paused_changed, number);
    if (tick.refresh) {
      listening_text(app);
      refresh_tray(app);
    }
    // Scheduled last, so ticks of one loop never overlap and the period counts from the end of a
    // tick.
    schedule_tick(app, number, std::move(memory));
  });
}

}  // namespace

std::optional<std::string> field_kind_name(std::string_view field_kind) {
  for (const auto& [kind, name] : kFieldKindNames)
    if (kind == field_kind) return std::string(name);
  return std::nullopt;
}

std::string pause_text(bool slept) { return slept ? "Pausiert, der Computer hat geschlafen" : "Pausiert"; }

StatusTick status_tick(StatusMemory& memory, const audio::CaptureStatus& status, bool paused, std::uint64_t now_ms) {
  if (status.error || status.seconds >= kMaxDictationSeconds) return {TickEnd::finish, false, std::nullopt};
  if (!paused) {
    memory.pause_start_ms.reset();
  } else {
    // The pause counts from the tick that first saw it, so 300000 ms are measured from there, not
    // from the press of a button.
    if (!memory.pause_start_ms) memory.pause_start_ms = now_ms;
    // Signed: a wall clock set back never ends a dictation as paused.
    const std::int64_t paused_for = static_cast<std::int64_t>(now_ms - *memory.pause_start_ms);
    if (paused_for >= kPauseLimitMs) return {TickEnd::finish_after_pause, false, std::nullopt};
  }
  StatusTick tick;
  // The first tick has nothing to compare with. A pause already on is only remembered, so
  // `paused_changed` stays empty and Escape and the volume are left alone.
  if (memory.first) {
    tick.refresh = true;
  } else if (status.warning != memory.last_warning || paused != memory.last_paused || status.slept != memory.last_slept) {
    tick.refresh = true;
    if (paused != memory.last_paused) tick.paused_changed = paused;
  }
  memory.first = false;
  memory.last_warning = status.warning;
  memory.last_paused = paused;
  memory.last_slept = status.slept;
  return tick;
}

void apply_dictation_pause(const AppHandle& app, bool paused, std::optional<std::uint64_t> number) {
  if (paused) {
    (void)app.shell->unregister_shortcut(kEscapeShortcut);
    audio::restore_output_volume();
  } else {
    (void)app.shell->register_shortcut(kEscapeShortcut);
    CoreDuckingGate gate(*app.core);
    audio::duck_output_volume(gate, number);
  }
}

// The first tick comes one period later, not at once.
void start_status_loop(const AppHandle& app, std::uint64_t number) {
  schedule_tick(app, number, std::make_shared<StatusMemory>());
}

namespace {

bool dictation_records(const AppHandle& app) {
  auto state = app.core->state.lock();
  return state->dictation && state->phase == DictationPhase::recording;
}

// Reads the listening state and puts it on the bar; on the main thread.
void show_listening_state(const AppHandle& app) {
  std::string id;
  audio::CaptureStatus status;
  bool paused = false;
  bool formulate = false;
  std::string field_kind;
  {
    auto state = app.core->state.lock();
    // Asked again here, since the dictation may have ended between `listening_text` and this call.
    if (!state->dictation || state->phase != DictationPhase::recording) return;
    id = state->dictation->folder.filename().string();
    if (const auto& capture = state->dictation->capture) {
      status = audio::capture_status(*capture);
      paused = capture->pause && capture->pause->load();
    }
    formulate = state->formulate;
    field_kind = state->field_kind;
  }
  // One label has to serve for all: a pause hides a warning, and a warning hides the field kind.
  BarState bar;
  bar.kind = "rec";
  if (paused)
    bar.label = pause_text(status.slept);
  else if (status.warning)
    bar.label = *status.warning;
  else if (auto name = field_kind_name(field_kind))
    bar.label = "Hört zu · " + *name;
  else
    bar.label = "Hört zu";
  // Reckoned back from the recorded audio: at 1700000000000 ms with 12.25 s recorded, the start is
  // 1699999987750.
  bar.started_at = started_at_for(now_ms(), status.seconds);
  bar.formulate = formulate;
  bar.controls = true;
  bar.paused = paused;
  bar.id = std::move(id);
  update_bar(app, std::move(bar));
}

}  // namespace

void listening_text(const AppHandle& app) {
  // The start, the probe, the loop and the buttons may all refresh at once:
  // each reads the state and shows it on the main thread, so an older
  // reading never lands on the bar after a newer one.
  if (!dictation_records(app)) return;
  change_bar_in_order(app, [app] { show_listening_state(app); });
}

}  // namespace plappino::app
