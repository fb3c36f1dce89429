/*
 * Translates between key names, X11 keycodes and printed characters. One function goes from a name
 * to a keycode by a fixed table and needs no display; the other asks the display's current layout
 * what a keycode prints and returns it as UTF-16. Both return nothing where there is no match.
 */
#include "desktop/x11_keycodes.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <utility>

namespace plappino::desktop {

namespace {

// Linux input event codes; X servers on Linux number keys as these plus 8.
constexpr std::pair<std::string_view, unsigned> kEvdev[] = {
    {"Escape", 1},       {"Digit1", 2},        {"Digit2", 3},       {"Digit3", 4},       {"Digit4", 5},
    {"Digit5", 6},       {"Digit6", 7},        {"Digit7", 8},       {"Digit8", 9},       {"Digit9", 10},
    {"Digit0", 11},      {"Minus", 12},        {"Equal", 13},       {"Backspace", 14},   {"Tab", 15},
    {"KeyQ", 16},        {"KeyW", 17},         {"KeyE", 18},        {"KeyR", 19},        {"KeyT", 20},
    {"KeyY", 21},        {"KeyU", 22},         {"KeyI", 23},        {"KeyO", 24},        {"KeyP", 25},
    {"BracketLeft", 26}, {"BracketRight", 27}, {"Enter", 28},       {"KeyA", 30},        {"KeyS", 31},
    {"KeyD", 32},        {"KeyF", 33},         {"KeyG", 34},        {"KeyH", 35},        {"KeyJ", 36},
    {"KeyK", 37},        {"KeyL", 38},         {"Semicolon", 39},   {"Quote", 40},       {"Backquote", 41},
    {"Backslash", 43},   {"KeyZ", 44},         {"KeyX", 45},        {"KeyC", 46},        {"KeyV", 47},
    {"KeyB", 48},        {"KeyN", 49},         {"KeyM", 50},        {"Comma", 51},       {"Period", 52},
    {"Slash", 53},       {"NumpadMultiply", 55}, {"Space", 57},     {"F1", 59},          {"F2", 60},
    {"F3", 61},          {"F4", 62},           {"F5", 63},          {"F6", 64},          {"F7", 65},
    {"F8", 66},          {"F9", 67},           {"F10", 68},         {"Numpad7", 71},     {"Numpad8", 72},
    {"Numpad9", 73},     {"NumpadSubtract", 74}, {"Numpad4", 75},   {"Numpad5", 76},     {"Numpad6", 77},
    {"NumpadAdd", 78},   {"Numpad1", 79},      {"Numpad2", 80},     {"Numpad3", 81},     {"Numpad0", 82},
    {"NumpadDecimal", 83}, {"IntlBackslash", 86}, {"F11", 87},      {"F12", 88},         {"NumpadEnter", 96},
    {"NumpadDivide", 98}, {"Home", 102},       {"ArrowUp", 103},    {"PageUp", 104},     {"ArrowLeft", 105},
    {"ArrowRight", 106}, {"End", 107},         {"ArrowDown", 108},  {"PageDown", 109},   {"Insert", 110},
    {"Delete", 111},     {"Pause", 119},       {"F13", 183},        {"F14", 184},        {"F15", 185},
};

}  // namespace

// Names are compared exactly, case included. Escape has code 1 in the table and so gives keycode
// 9; an unknown name gives none.
std::optional<unsigned> x11_keycode(std::string_view code) {
  for (const auto& [name, evdev] : kEvdev)
    if (name == code) return evdev + 8;
  // F16 to F24 follow F15.
  if (code.size() == 3 && code[0] == 'F' && code[1] == '1' && code[2] >= '6' && code[2] <= '9')
    return 186 + static_cast<unsigned>(code[2] - '6') + 8;
  // The digits start again at F20, hence a second range that continues the first: F19 gives 189 +
  // 8 = 197, F20 gives 190 + 8 = 198 and F24 gives 202.
  if (code.size() == 3 && code[0] == 'F' && code[1] == '2' && code[2] >= '0' && code[2] <= '4')
    return 190 + static_cast<unsigned>(code[2] - '0') + 8;
  return std::nullopt;
}

std::optional<std::u16string> x11_printed(Display* display, unsigned keycode) {
  // A KeyCode has eight bits; without this check 300 would be cut to 44 and answer for another
  // key.
  if (!display || keycode > 255) return std::nullopt;
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
  // Xlib keeps its copy of the layout in step with the server's changes.
  const auto key = static_cast<KeyCode>(keycode);
  // The group is the layout switched to at the moment, and level 0 is the key without Shift.
  KeySym symbol = XkbKeycodeToKeysym(display, key, state.group, 0);
  // A key may have symbols in the first group only; it is then read from there.
  if (symbol == NoSymbol && state.group != 0) symbol = XkbKeycodeToKeysym(display, key, 0, 0);
  const guint32 point = symbol == NoSymbol ? 0 : gdk_keyval_to_unicode(static_cast<guint>(symbol));
  // Keys such as arrows or modifiers have a symbol but no character, and end here as well.
  if (point == 0) return std::nullopt;
  if (point < 0x10000) return std::u16string(1, static_cast<char16_t>(point));
  // Characters above U+FFFF take a surrogate pair. For U+1F600 the rest is 0xF600: its upper bits
  // 0x3D give 0xD83D, its lower ten bits 0x200 give 0xDE00.
  const guint32 rest = point - 0x10000;
  return std::u16string{static_cast<char16_t>(0xD800 + (rest >> 10)), static_cast<char16_t>(0xDC00 + (rest & 0x3FF))};
}

}  // namespace plappino::desktop
