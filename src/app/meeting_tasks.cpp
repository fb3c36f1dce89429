#include "app/meeting_tasks.h"

#include <fstream>
#include <memory>
#include <optional>

#include "app/bar.h"
#include "app/meeting_control.h"
#include "app/recording_folders.h"
#include "app/tray.h"
#include "audio/capture.h"
#include "base/clock.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;

struct MonitorMemory {
  std::uint64_t started_at_ms = 0;
  std::optional<BarState> shown{};
  std::uint64_t tick = 1;
};

// The capture of the meeting the monitor follows; none once it is not the
// running one.
std::shared_ptr<audio::CaptureHandle> followed_capture(const AppHandle& app, std::uint64_t started_at_ms) {
  auto state = app.core->state.lock();
  if (!state->meeting || state->meeting->started_at_ms != started_at_ms) return nullptr;
  return state->meeting->capture;
}

// Neither a dictation being written nor a notice for its time holds the bar.
bool bar_free(const AppHandle& app) {
  const auto state = app.core->state.lock();
  return state->phase == DictationPhase::idle && state->notice_on_bar == 0;
}

void schedule_tick(const AppHandle& app, std::shared_ptr<MonitorMemory> memory) {
  app.tasks().after(kMonitorTick, [app, memory = std::move(memory)]() mutable {
    const auto capture = followed_capture(app, memory->started_at_ms);
    if (!capture) return;
    if (const auto stopped = audio::capture_status(*capture).error) {
      stop_meeting(app, *stopped);
      return;
    }
    // A dictation still being written keeps the bar, and so does a notice
    // for its time; the next tick redraws. Read and drawn on the main
    // thread, where notices are drawn too: a notice shown after this
    // reading is never covered by it.
    bool drawn = false;
    change_bar_in_order(app, [&] {
      auto bar = meeting_bar_state(app);
      if (bar == memory->shown || !bar_free(app)) return;
      if (bar) update_bar(app, *bar);
      memory->shown = std::move(bar);
      drawn = true;
    });
    if (drawn) refresh_tray(app);
    if (memory->tick % kWakeEveryTicks == 0) app.core->wake->notify();
    ++memory->tick;
    schedule_tick(app, std::move(memory));
  });
}

void claim_and_remove(const AppHandle& app, fs::path folder, int tries_left) {
  const std::string id = folder.filename().string();
  const bool claimed = claim_recording(*app.core, id);
  if (!claimed && tries_left > 1) {
    app.tasks().after(kDiscardClaimPause, [app, folder = std::move(folder), tries_left]() mutable {
      claim_and_remove(app, std::move(folder), tries_left - 1);
    });
    return;
  }
  // After the last try the folder goes anyway.
  app.tasks().post_blocking("remove-discarded", [app, folder, id, claimed] {
    remove_recording_folder(folder);
    if (claimed) release_recording(*app.core, id);
    (void)app.shell->emit_to(shell::kMainWindow, "changed");
  });
}

}  // namespace

void monitor_meeting(const AppHandle& app, std::uint64_t started_at_ms) {
  schedule_tick(app, std::make_shared<MonitorMemory>(MonitorMemory{.started_at_ms = started_at_ms}));
}

void finalise_meeting(const AppHandle& app, RunningMeeting meeting) {
  app.tasks().post_blocking("finalise-meeting", [app, meeting = std::move(meeting)] {
    if (meeting.capture) (void)audio::stop_capture(*meeting.capture);
    // A failed write leaves the meeting to the clean-up at the next start.
    std::ofstream(meeting.folder / kEndedMarker, std::ios::binary | std::ios::trunc) << std::to_string(now_ms());
    app.core->wake->notify();
    (void)app.shell->emit_to(shell::kMainWindow, "changed");
  });
}

void finalise_discarded_meeting(const AppHandle& app, RunningMeeting meeting) {
  app.tasks().post_blocking("discard-meeting", [app, meeting = std::move(meeting)] {
    if (meeting.capture) (void)audio::stop_capture(*meeting.capture);
    claim_and_remove(app, meeting.folder, kDiscardClaimTries);
  });
}

}  // namespace plappino::app
