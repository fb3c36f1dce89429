#pragma once
// Pasting outside the application (the file dictation's `--einfuegen`): the
// desktop module opened as the application opens it, its main loop serving
// the clipboard while the text is pasted.
#include <string_view>

#include "recordings/file_dictation.h"

namespace plappino::app {

// Opens the desktop and starts reading the clipboard to put back, as a
// dictation does when it starts. The paste given pastes the text into the
// window in front and gives the clipboard back, as a dictation does, but
// never into a terminal (command_line_paste.h says why); it waits for a
// clipboard still coming from its owner to be back. Why not without a
// display that answers; a failure when the desktop module cannot be loaded
// or the window in front is refused. On the process's main thread, which
// runs the desktop's loop during the paste. `app_name` names the desktop's
// entries.
recordings::DesktopPaste start_paste_on_desktop(std::string_view app_name);

}  // namespace plappino::app
