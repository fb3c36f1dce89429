#pragma once
// Where this program stands among the processes: whether a window's process
// is the one it was started from, and whether it is a terminal at all. A command typed in a terminal descends
// from the terminal (a terminal server such as one serving many windows
// included: the shell it runs is its child); a command detached from its
// shell still reads and writes the terminal's device, whose other side the
// terminal holds.
#include <cstdint>
#include <optional>

namespace plappino::platform {

// Whether the process with this id is an ancestor of this program, or it
// (or a process it started) holds the other side of the terminal device
// that this program's standard streams or controlling terminal are on.
// False for ids 0 and 1: no window belongs to them.
bool program_runs_under(std::int32_t pid);

// Whether the process with this id, or a process it started, holds the
// other side of a terminal device open (/dev/ptmx): what makes a window a
// terminal, whatever its class says. None when that cannot be told: no such
// process here (ids 0 and 1 included), or its descriptors are not ours to
// read.
std::optional<bool> holds_a_terminal(std::int32_t pid);

// The processor time the process has spent so far, in clock ticks: whether
// it gets on. None where there is no such process.
std::optional<std::uint64_t> processor_ticks(std::int32_t pid);

}  // namespace plappino::platform
