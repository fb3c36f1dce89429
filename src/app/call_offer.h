#pragma once
// Offering to record a call: once the call watcher has seen another
// application use the microphone for a while, this task brings the
// calendar up to date, checks that the moment is still right, names the
// call after the running calendar event or the call application, and puts
// the offer on the recording bar.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"

namespace plappino::app {

inline constexpr std::chrono::milliseconds kOfferCalendarWait{4'000};

// The offered title of an event title: trimmed, none when empty, cut to 39
// characters (trailing blanks dropped) and "…" when longer than 40.
std::optional<std::string> offered_title(std::string_view title);

// The task's body; blocks up to `calendar_wait` for a calendar refresh.
void offer_call_recording(const AppHandle& app, std::string app_name,
                          std::chrono::milliseconds calendar_wait = kOfferCalendarWait);

// Runs the task on the runtime's blocking side, without waiting for it.
void start_call_offer(const AppHandle& app, std::string app_name);

}  // namespace plappino::app
