#pragma once
// Whether the display the toolkit is about to open answers at all. The
// toolkit's own start-up waits for the display server's first answer
// without end: a server that takes the connection and then says nothing
// would hold the whole program before it runs. Asked on a thread of its
// own and given up after `limit`.
#include <chrono>

namespace plappino::desktop {

enum class DisplayKind { x11, wayland };

bool display_answers(DisplayKind kind, std::chrono::milliseconds limit);

}  // namespace plappino::desktop
