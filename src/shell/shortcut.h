#pragma once
// Global keyboard shortcuts as the shell's shortcut service knows them: a set
// of modifiers and one key named by its W3C keyboard `code` ("Space", "KeyD",
// "Digit1", "F5", "Escape", ...).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace plappino::shell {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;  // Command on a Mac keyboard; "Meta" is read as Super

  bool operator==(const Modifiers&) const = default;
};

struct Shortcut {
  Modifiers modifiers;
  std::string key;  // W3C `code` name

  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutEvent { pressed, released };

// Why the shortcut service did not take a combination.
enum class ShortcutRefusal {
  taken,        // another program holds it, or it is registered already
  no_such_key,  // no key of this keyboard makes it
  no_service,   // the session offers the program no global shortcuts at all
};
using ShortcutRegistration = std::expected<void, ShortcutRefusal>;

// Parses "Alt+Space", "Control+Shift+KeyD", "F5", ... Modifier names are
// matched without regard to case and may come in any order ("Ctrl",
// "Option", "Cmd", "Command", "Meta" are accepted as their usual
// synonyms); exactly one key, given by its `code` name or as a single
// letter or digit ("D" is "KeyD", "1" is "Digit1"). No blanks, no modifier
// twice. Anything else does not parse.
std::optional<Shortcut> parse_shortcut(std::string_view text);

// The canonical text: "Control", "Alt", "Shift", "Super" in this order,
// then the key, joined by "+".
std::string shortcut_text(const Shortcut& shortcut);

}  // namespace plappino::shell
