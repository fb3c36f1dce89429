#pragma once
// Two quick probes of what the person is doing: which known call application
// (or a browser) uses audio input right now, and the title of an
// application's focused window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plappino::audio {

// The call application an identifier belongs to ("Zoom", "Teams", ...,
// "Browser"), without regard to case: a bundle identifier (or an
// application id) by its prefix, in table order, or the program file's or
// application's name a Linux program gives the sound server, whole.
std::optional<std::string> call_app_name(std::string_view identifier);

// The call application using audio input, other than the process `own_pid`,
// known by its bundle identifier or else by its name on the sound server;
// a real call application wins over a browser.
std::optional<std::string> find_call_app(std::int32_t own_pid);
// The same for this program's own process.
std::optional<std::string> find_call_app();

// The title of the focused window of the process, up to its first zero
// byte and only when it is valid UTF-8; none without the Accessibility
// permission or when the application does not answer within 0.25 s.
std::optional<std::string> focused_window_title(std::int32_t pid);

}  // namespace plappino::audio
