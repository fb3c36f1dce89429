#pragma once
// Starting, stopping and toggling the one meeting recording: its folder and
// `meta.json`, the capture with the computer's sound, the running meeting in
// `CoreState`, and the tasks that follow it.
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "base/result.h"

namespace plappino::app {

inline constexpr std::string_view kDictationBlocksMeetingText = "Erst das laufende Diktat beenden.";
inline constexpr std::string_view kMeetingSavedText = "Meeting gespeichert. Das Protokoll kommt gleich.";

Result<void> start_meeting(const AppHandle& app);
// `error`: the capture's stop text when the meeting ends because of it.
// Of two callers only the one that takes the meeting out acts.
void stop_meeting(const AppHandle& app, const std::optional<std::string>& error);
// True when a meeting was started, false when the running one was stopped.
Result<bool> toggle_meeting(const AppHandle& app);
bool meeting_running(const AppHandle& app);

}  // namespace plappino::app
