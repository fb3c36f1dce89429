#pragma once
// The program keeps the files it writes private with a narrow file-creation
// mask, but that mask is its own: the programs it starts (an opener and the
// browser or file manager behind it, a keep-awake helper, a relaunch of
// itself) get back the mask the person started it with.
#include <optional>

namespace plappino {

// Sets the process's file-creation mask to `mask`. The first call notes the
// mask the process was started with.
void narrow_file_mask(unsigned mask);

// The mask the process was started with; none while it never narrowed its
// own (children then simply inherit the current one).
std::optional<unsigned> started_file_mask();

}  // namespace plappino
