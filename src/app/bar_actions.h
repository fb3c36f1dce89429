#pragma once
// What the recording bar's buttons and the tray's recording items do to the
// running recording: pause, resume, finish, discard (after the bar asked),
// the call offer's three buttons and the screen-recording permission.
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"

namespace plappino::app {

inline constexpr std::string_view kScreenCapturePane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// On the main thread. Unknown actions, and actions that find nothing to act
// on, do nothing.
void bar_action(const AppHandle& app, std::string_view action, const std::optional<std::string>& id);

// Takes the running meeting out and discards it.
void discard_meeting(const AppHandle& app);

}  // namespace plappino::app
