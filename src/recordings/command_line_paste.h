#pragma once
// Which windows a paste asked for on the command line may go to. Such a
// paste lands in whatever window is in front when the text arrives, a
// moment nobody chose. In a terminal the text becomes what a shell reads:
// while a command runs the shell's line editor takes it as typed ahead and
// runs each line once the command ends. So it never goes to a terminal, and
// the one the command runs in is told apart, as the person sees it there.
#include <optional>
#include <string>
#include <string_view>

namespace plappino::recordings {

inline constexpr std::string_view kFrontIsThisTerminalText =
    "das Fenster vorn ist dieses Terminal; der Text steht nur hier";
inline constexpr std::string_view kFrontIsATerminalText = "das Fenster vorn ist ein Terminal; der Text steht nur hier";

// Why the window in front must not get the text; none when it may.
std::optional<std::string> command_line_paste_refusal();

}  // namespace plappino::recordings
