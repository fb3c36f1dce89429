/*
 * Turns the text of a keyboard shortcut into modifier flags plus one key code, and turns such a
 * value back into text. parse_shortcut cuts the text at each plus sign and offers every token to
 * modifier_slot first, then to key_code if it names no modifier. shortcut_text writes the parts in
 * a fixed order, so different spellings of the same combination end up as the same text. The
 * functions keep no state between calls, and a text that does not parse gives an empty optional.
 */
#include "shell/shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "platform/x_selection_rules.h"

namespace plappino::shell {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// the bytes of non-ASCII text can have.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Which modifier a token names, if any.
bool* modifier_slot(Modifiers& m, std::string_view token) {
  // The result points into the caller's m, so one lookup lets the caller both test and set the
  // flag. Synonyms share a slot, which is why "ctrl+control+d" counts as a repeated modifier.
  const std::string t = lower(token);
  if (t == "control" || t == "ctrl") return &m.control;
  if (t == "alt" || t == "option") return &m.alt;
  if (t == "shift") return &m.shift;
  if (t == "super" || t == "cmd" || t == "command" || t == "meta") return &m.super;
  return nullptr;
}

// The spelling here is the spelling that key_code returns, whatever case the user typed.
constexpr std::array<std::string_view, 45> kNamedKeys = {
    "Space",      "Enter",       "Tab",          "Backspace",   "Delete",      "Escape",
    "Insert",     "Home",        "End",          "PageUp",      "PageDown",    "ArrowUp",
    "ArrowDown",  "ArrowLeft",   "ArrowRight",   "Minus",       "Equal",       "BracketLeft",
    "BracketRight", "Backslash", "Semicolon",    "Quote",       "Comma",       "Period",
    "Slash",      "Backquote",   "IntlBackslash", "CapsLock",   "NumLock",     "ScrollLock",
    "PrintScreen", "Pause",      "ContextMenu",  "NumpadAdd",   "NumpadDecimal", "NumpadDivide",
    "NumpadEnter", "NumpadEqual", "NumpadMultiply", "NumpadSubtract", "NumpadComma",
    "AudioVolumeUp", "AudioVolumeDown", "AudioVolumeMute", "MediaPlayPause",
};

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The `code` name of a key token, matched without regard to case.
std::optional<std::string> key_code(std::string_view token) {
  // A single byte can only be a letter or a digit, so "d" gives "KeyD" and "1" gives "Digit1". A
  // character of several UTF-8 bytes goes on to the name lookups below.
  if (token.size() == 1) {
    const char c = token[0];
    if (std::isalpha(static_cast<unsigned char>(c)))
      return std::string("Key") + static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= '0' && c <= '9') return std::string("Digit") + c;
    return std::nullopt;
  }
  const std::string t = lower(token);
  for (std::string_view named : kNamedKeys) {
    if (lower(named) == t) return std::string(named);
  }
  if (t.size() == 4 && t.starts_with("key") && std::isalpha(static_cast<unsigned char>(t[3])))
    return std::string("Key") + static_cast<char>(std::toupper(static_cast<unsigned char>(t[3])));
  if (t.size() == 6 && t.starts_with("digit") && all_digits(t.substr(5))) return "Digit" + t.substr(5);
  if (t.size() == 7 && t.starts_with("numpad") && all_digits(t.substr(6))) return "Numpad" + t.substr(6);
  // The length limit leaves at most two digits for std::stoi, so it cannot overflow or throw. A
  // leading zero is refused, which rules out "F0" and "F05"; "f24" gives "F24", while "f25" falls
  // through to no key.
  if (t.size() >= 2 && t.size() <= 3 && t[0] == 'f' && all_digits(t.substr(1)) && t[1] != '0') {
    const int n = std::stoi(t.substr(1));
    if (n >= 1 && n <= 24) return "F" + t.substr(1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Shortcut> parse_shortcut(std::string_view text) {
  Shortcut shortcut;
  std::optional<std::string> key;
  std::size_t start = 0;
  // The comparison includes the end of the text, so a trailing plus is seen as an empty last
  // token: in "Alt+" start becomes 4, the token is empty and the text is refused. An empty text
  // enters the loop once and is refused in the same way.
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
    const std::string_view token = text.substr(start, end - start);
    if (token.empty()) return std::nullopt;
    if (bool* slot = modifier_slot(shortcut.modifiers, token)) {
      if (*slot || key) return std::nullopt;  // twice, or after the key
      *slot = true;
    } else {
      if (key) return std::nullopt;
      key = key_code(token);
      if (!key) return std::nullopt;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return std::nullopt;
  shortcut.key = *key;
  return shortcut;
}

std::string shortcut_text(const Shortcut& shortcut) {
  std::string out;
  const auto add = [&out](std::string_view part) {
    if (!out.empty()) out += '+';
    out += part;
  };
  if (shortcut.modifiers.control) add("Control");
  if (shortcut.modifiers.alt) add("Alt");
  if (shortcut.modifiers.shift) add("Shift");
  if (shortcut.modifiers.super) add("Super");
  add(shortcut.key);
  return out;
}

// When the order holds, the unsigned subtraction wraps modulo 2^32, so a press at 4294967290 and a
// release at 5 are 11 ms apart.
std::uint32_t key_time_between(KeyTime earlier, KeyTime later) {
  return platform::x_time_before(later, earlier) ? 0 : static_cast<std::uint32_t>(later - earlier);
}

}  // namespace plappino::shell
