#pragma once
// Pasting outside the application (the file dictation's `--einfuegen`): the
// desktop module opened as the application opens it, its main loop serving
// the clipboard while the text is pasted.
#include <expected>
#include <string>
#include <string_view>

#include "recordings/file_dictation.h"

namespace plappino::app {

// Pastes the text into the window in front and gives the clipboard back, as
// a dictation does, but never into a terminal (command_line_paste.h says
// why). Why not without a display that answers; a failure when the desktop
// module cannot be loaded or the window in front is refused. On the
// process's main thread, which runs the desktop's loop meanwhile.
// `app_name` names the desktop's entries.
std::expected<recordings::ClipboardResult, recordings::NoDesktop> paste_on_desktop(const std::string& text,
                                                                                   std::string_view app_name);

}  // namespace plappino::app
