#pragma once
// The tray: what its menu items do, and how its icon, tooltip and the
// three recording items follow a running dictation or meeting.
#include <cstddef>
#include <string_view>

#include "app/app_handle.h"

namespace plappino::app {

inline constexpr std::string_view kTrayId = "voxhafen";
inline constexpr std::string_view kTrayTooltip = "Plappino";
inline constexpr std::string_view kTrayRecordingTooltip = "Plappino nimmt auf";
// Where the recording items go when the `meeting` item is not in the menu.
inline constexpr std::size_t kRecordingItemsPosition = 3;

// A choice of the tray menu; main thread. Unknown ids are ignored.
void on_tray_menu(const AppHandle& app, std::string_view item_id);

// Queues `tray_recording_state` onto the main thread and returns at once.
void refresh_tray(const AppHandle& app);
// Brings icon, tooltip and recording items in line with the recording
// state; main thread.
void tray_recording_state(const AppHandle& app);

}  // namespace plappino::app
