#pragma once
// What the toolkit offers on a board for the program's own windows (a text
// the person copied in a page or a field), taken from the toolkit in the
// process. Asked over X, the question would wait on the very loop that asks
// it, and an answer that came after the paste took the board would be the
// paste's own text.
#include <gtk/gtk.h>

#include <optional>

#include "platform/desktop_services.h"

namespace plappino::desktop {

// Every form the toolkit offers on the board, as `platform/clipboard_forms.h`
// plans them; none where no window of this process owns the board. Main
// thread only.
std::optional<platform::KeptClipboard> toolkit_clipboard(GtkClipboard* board);

}  // namespace plappino::desktop
