#pragma once
// The last line of defence: std::terminate and the fatal signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT). Each first lets the crash report be
// written, then the handler that was there before runs (the default: the
// process dies by the signal).
#include <string_view>

#include "base/stack_trace.h"

namespace plappino {

// Called on the crashing thread inside a signal handler with the stack
// there: it may only do async-signal-safe work (no heap, no locks).
using FatalSignalWriter = void (*)(int signal, const StackTrace& stack) noexcept;

// Installs the terminate handler (it reports through the panic handler of
// guarded.h) and the fatal-signal handlers, which run on an alternate
// stack so a stack overflow is reported too. Only the first crash of the
// process is written; a second one (also a signal raised while writing)
// goes straight to the previous handler. Call once, at start.
void install_fatal_handlers(FatalSignalWriter writer);

// Gives the calling thread an alternate signal stack if it has none;
// spawn_thread calls it for every thread it starts.
void ensure_alternate_signal_stack();

// Writes `bytes` to `tmp_path` (created or truncated, ordinary
// permissions), flushes it to disk and renames it over `final_path`.
// Returns 0 or the errno of the first failure (a tmp file may remain).
// Async-signal-safe.
int write_file_via_rename(const char* tmp_path, const char* final_path, std::string_view bytes) noexcept;

}  // namespace plappino
