#pragma once
// A window's mark of asking for attention (_NET_WM_STATE_DEMANDS_ATTENTION),
// as a window manager puts it on a window it gives no focus when it shows.
#include <chrono>
#include <string>

namespace plappino::test {

// Has the session's window manager mark the window, asking as the
// window's program would: true once the program asked to take the mark
// back and the window no longer holds it, within `limit`.
bool attention_mark_taken_back(const std::string& display, unsigned long window, std::chrono::milliseconds limit);

}  // namespace plappino::test
