#pragma once
// Which windows a paste asked for on the command line may type into. Such a
// paste lands in whatever window is in front when the text arrives, a
// moment nobody chose. In a terminal the text becomes what a shell reads:
// while a command runs the shell's line editor takes it as typed ahead and
// runs each line once the command ends. So no key goes to a terminal: the
// one the command runs in shows the text already and keeps its clipboard;
// another one, or a window that cannot be told from a terminal, gets the
// text on the clipboard to paste where the person wants it.
#include <string_view>

#include "recordings/paste.h"

namespace plappino::recordings {

inline constexpr std::string_view kFrontIsThisTerminalText =
    "das Fenster vorn ist dieses Terminal; der Text steht nur hier";
inline constexpr std::string_view kFrontIsATerminalText = "das Fenster vorn ist ein Terminal";
inline constexpr std::string_view kFrontUnknownText = "vom Fenster vorn ist nicht bekannt, ob es ein Terminal ist";

// How far the paste may go with the window in front now.
FrontRule command_line_front_rule();

}  // namespace plappino::recordings
