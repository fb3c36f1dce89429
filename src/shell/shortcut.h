#pragma once
// Global keyboard shortcuts as the shell's shortcut service knows them: a set
// of modifiers and one key named by its W3C keyboard `code` ("Space", "KeyD",
// "Digit1", "F5", "Escape", ...).
#include <cstdint>
#include <expected>
#include <functional>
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

// When the keyboard made a press or release: milliseconds of the display
// server's clock (X11's server time), which counts in 32 bits and starts
// again at 0 after about 49.7 days. A press and its release are timed by
// it, not by when the program got round to them: on a busy machine that
// can be a second later.
using KeyTime = std::uint32_t;

// Milliseconds from `earlier` to `later` across the clock's wrap; 0 when
// `later` lies before `earlier`.
std::uint32_t key_time_between(KeyTime earlier, KeyTime later);

using ShortcutHandler = std::function<void(const Shortcut&, ShortcutEvent, KeyTime)>;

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
