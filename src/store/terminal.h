#pragma once
// Terminals, known by their window class. A terminal hands the copy and
// undo keys to the command it runs (Ctrl+C interrupts it, Ctrl+Z stops
// it), so none is ever posted there, and it pastes with keys of its own.
#include <string_view>

namespace plappino::store {

// The keys that paste the clipboard into a window.
enum class PasteKeys {
  command_v,        // any window that is no terminal (Ctrl+V on this desktop)
  control_shift_v,  // most terminals
  shift_insert,     // the X terminals that paste the selection with Shift+Insert only
};

// Compared trimmed and without regard to case.
bool is_terminal(std::string_view window_class);
PasteKeys paste_keys_for(std::string_view window_class);

}  // namespace plappino::store
