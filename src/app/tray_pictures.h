#pragma once
// The tray icon's pictures, idle and recording: by the names the desktop's
// icon themes give a microphone and a recording, which every panel draws in
// its own colours; and as the program carries them, for a desktop whose
// themes lack those names: 44 x 44 template PNGs (a black shape on a
// transparent ground), and the same shapes as symbolic SVG icons, which a
// Linux panel draws in its own foreground colour.
#include <string_view>

#include "shell/shell.h"

namespace plappino::app {

inline constexpr std::string_view kIdleThemeName = "audio-input-microphone-symbolic";
inline constexpr std::string_view kRecordingThemeName = "media-record-symbolic";

inline constexpr std::string_view kIdleIconName = "plappino-symbolic";
inline constexpr std::string_view kRecordingIconName = "plappino-recording-symbolic";

shell::TrayPicture tray_picture(bool recording);

}  // namespace plappino::app
