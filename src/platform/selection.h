#pragma once
// The selection of an X11 desktop (PRIMARY): the text highlighted in a
// window, which its owner hands out on request, without a key press, and
// which Shift+Insert and the middle button paste. Only a real desktop has
// one; the simulated machine of the tests copies a selection with the copy
// key instead, as on the system the program was first written for.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace plappino::platform {

bool has_selection();
// The text selected in the window in front: none when nothing is selected
// there, when another program's window holds the selection, or when its
// owner does not answer within `limit`.
std::optional<std::string> front_window_selection(std::chrono::milliseconds limit);
// Whatever text the selection holds now, whoever holds it.
std::optional<std::string> selection_text(std::chrono::milliseconds limit);
// Offers the text as the selection. Fails where there is no selection.
Result<void> set_selection_text(std::string_view text);

}  // namespace plappino::platform
