/*
 * Tells from a window's class whether it is a terminal and which keys paste into it. Both public
 * functions use one lookup in a fixed table, so a new row changes both answers at once. Window
 * classes without a row count as ordinary windows and get command_v.
 */
#include "store/terminal.h"

#include <string>
#include <utility>

#include "base/unicode.h"

namespace plappino::store {
namespace {

// Window classes in lower case, as the terminals set them under X11 and as
// their application ids read.
constexpr std::pair<std::string_view, PasteKeys> kTerminals[] = {
    {"xterm", PasteKeys::shift_insert},
    {"uxterm", PasteKeys::shift_insert},
    {"urxvt", PasteKeys::shift_insert},  // Ctrl+Shift starts its character-code entry
    {"rxvt", PasteKeys::shift_insert},
    {"gnome-terminal", PasteKeys::control_shift_v},
    {"gnome-terminal-server", PasteKeys::control_shift_v},
    {"org.gnome.terminal", PasteKeys::control_shift_v},
    {"kgx", PasteKeys::control_shift_v},
    {"org.gnome.console", PasteKeys::control_shift_v},
    {"ptyxis", PasteKeys::control_shift_v},
    {"org.gnome.ptyxis", PasteKeys::control_shift_v},
    {"konsole", PasteKeys::control_shift_v},
    {"org.kde.konsole", PasteKeys::control_shift_v},
    {"xfce4-terminal", PasteKeys::control_shift_v},
    {"tilix", PasteKeys::control_shift_v},
    {"com.gexperts.tilix", PasteKeys::control_shift_v},
    {"terminator", PasteKeys::control_shift_v},
    {"alacritty", PasteKeys::control_shift_v},
    {"kitty", PasteKeys::control_shift_v},
    {"wezterm", PasteKeys::control_shift_v},
    {"org.wezfurlong.wezterm", PasteKeys::control_shift_v},
    {"foot", PasteKeys::control_shift_v},
    {"footclient", PasteKeys::control_shift_v},
    {"st", PasteKeys::control_shift_v},
    {"st-256color", PasteKeys::control_shift_v},
    {"lxterminal", PasteKeys::control_shift_v},
    {"mate-terminal", PasteKeys::control_shift_v},
    {"qterminal", PasteKeys::control_shift_v},
    {"terminology", PasteKeys::control_shift_v},
    {"guake", PasteKeys::control_shift_v},
    {"tilda", PasteKeys::control_shift_v},
};

// Normalises the class and then compares whole names: " UXTerm " becomes "uxterm" and gives
// shift_insert, while "xterm-like" matches nothing. Only the argument is lower-cased, so a table
// name with a capital letter would never match. The pointer leads into the constant table and
// stays valid for the whole run; nullptr means no terminal.
const PasteKeys* terminal_keys(std::string_view window_class) {
  const std::string key = to_lower(trim_unicode(window_class));
  for (const auto& [name, keys] : kTerminals)
    if (name == key) return &keys;
  return nullptr;
}

}  // namespace

bool is_terminal(std::string_view window_class) { return terminal_keys(window_class) != nullptr; }

// An empty class matches no row and so ends at command_v.
PasteKeys paste_keys_for(std::string_view window_class) {
  const PasteKeys* keys = terminal_keys(window_class);
  return keys ? *keys : PasteKeys::command_v;
}

}  // namespace plappino::store
