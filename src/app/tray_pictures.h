#pragma once
// The tray icon's pictures, idle and recording, as the program carries
// them: 44 x 44 template PNGs (a black shape on a transparent ground), and
// the same shapes as symbolic SVG icons, which a Linux panel draws in its
// own foreground colour, light on a dark panel and dark on a light one.
#include <string_view>

#include "shell/shell.h"

namespace plappino::app {

inline constexpr std::string_view kIdleIconName = "plappino-symbolic";
inline constexpr std::string_view kRecordingIconName = "plappino-recording-symbolic";

shell::TrayPicture tray_picture(bool recording);

}  // namespace plappino::app
