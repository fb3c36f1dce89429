#pragma once
// The tasks that follow one meeting: the monitor that watches it every
// second while it runs, the finishing after a stop (end marker, worker
// woken) and the removal of a discarded meeting's folder once no one else
// works on it.
#include <chrono>
#include <cstdint>

#include "app/app_handle.h"

namespace plappino::app {

inline constexpr std::chrono::milliseconds kMonitorTick{1000};
// The worker is woken on every this-many-th tick, so finished segments go
// out while the meeting runs.
inline constexpr std::uint64_t kWakeEveryTicks = 5;
inline constexpr int kDiscardClaimTries = 600;
inline constexpr std::chrono::milliseconds kDiscardClaimPause{200};

// The end marker: the time the capture had fully ended, in ms as digits.
inline constexpr std::string_view kEndedMarker = "ended";

// Follows the meeting started at `started_at_ms` until it is no longer the
// running one; stops it when its capture stopped by itself.
void monitor_meeting(const AppHandle& app, std::uint64_t started_at_ms);
// The capture stopped on the blocking side, then `ended`, the worker woken
// and the main window told.
void finalise_meeting(const AppHandle& app, RunningMeeting meeting);
// The capture stopped, then the folder removed once it can be claimed (or
// after the last try), and the main window told.
void finalise_discarded_meeting(const AppHandle& app, RunningMeeting meeting);

}  // namespace plappino::app
