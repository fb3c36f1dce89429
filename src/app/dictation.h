#pragma once
// One dictation's transitions: the start (folder, meta.json, capture, paste
// target, probe, Escape, tone, lowered sound, bar, tray, status loop), the
// finish that hands the recording to the result task, and the discard.
// Each checks the dictation phase under the CoreState lock first, so the
// shortcut's jobs, the bar, the tray and the status loop may call them at
// the same moment: only one acts.
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"

namespace plappino::app {

inline constexpr std::string_view kMeetingBlocksDictationText = "Während des Meetings geht kein Diktat";
inline constexpr std::string_view kNoRoomForRecordingText = "Kein Speicherplatz für die Aufnahme.";
inline constexpr std::chrono::milliseconds kDuckDelay{300};

// The bar's text while a finished dictation is written.
std::string writing_label(bool formulate, std::string_view field_kind);

void start_dictation(const AppHandle& app);
// `after_pause`: ended by the status loop after five minutes of pause (the
// text then goes to the clipboard only).
void finish_dictation(const AppHandle& app, bool after_pause);
void discard_dictation(const AppHandle& app);

}  // namespace plappino::app
