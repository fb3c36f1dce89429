/*
 * Registers the dictation shortcut with the shell and turns the key events that come back into
 * dictation jobs. Registration gives up the previous shortcut, tests the new combination, and
 * tries to take the previous one back when the new one fails. An event is judged against the
 * shared state under its lock, and the job it yields is posted after the lock is released. Labels
 * for messages and the tray use key names read earlier from the keyboard layout, so those names
 * must be refreshed on the main thread before a label is made.
 */
#include "app/shortcut.h"

#include <array>
#include <utility>

#include "app/shortcut_jobs.h"
#include "app/slots.h"
#include "app/use_original.h"
#include "base/unicode.h"
#include "platform/keyboard_layout.h"
#include "platform/system_shortcuts.h"

namespace plappino::app {
namespace {

using shell::Shortcut;
using shell::ShortcutEvent;

constexpr std::string_view kUnknownShortcutText = "Dieses Tastenkürzel kennt Plappino nicht.";
// This text and the next two begin with a blank because the label goes in front: "Alt+Leertaste
// benutzt macOS schon selbst."
constexpr std::string_view kSystemHoldsText = " benutzt macOS schon selbst. Bitte ein anderes wählen.";
constexpr std::string_view kOtherProgramHoldsText = " benutzt schon ein anderes Programm. Bitte ein anderes wählen.";
constexpr std::string_view kNoSuchKeyText = " gibt es auf dieser Tastatur nicht. Bitte ein anderes wählen.";
// The desktop's global shortcuts are X11's: a session without them is a
// Wayland session without XWayland.
constexpr std::string_view kNoShortcutServiceText =
    "Tastenkürzel gehen hier nicht: Diese Wayland-Sitzung hat kein X11 (XWayland). Schalte XWayland ein oder wähle "
    "bei der Anmeldung eine X11-Sitzung.";
// Modifier bits of a system entry outside this mask are ignored when it is compared with a
// combination.
constexpr std::uint32_t kConflictModifierMask = 0x1B00;

// The keys whose name comes from the keyboard layout: the key, its
// virtual key code and the character a US layout prints.
struct LayoutKey {
  std::string_view key;
  std::uint16_t code;
  // Shown while the layout has given no single printable character for the key.
  std::string_view fallback;
};

// These rows serve both the labels and the conflict tests: refresh_key_names asks the layout about
// each code, and virtual_key_code reads the same codes.
constexpr std::array<LayoutKey, 47> kLayoutKeys{{
    {"KeyA", 0, "A"},          {"KeyS", 1, "S"},          {"KeyD", 2, "D"},       {"KeyF", 3, "F"},
    {"KeyH", 4, "H"},          {"KeyG", 5, "G"},          {"KeyZ", 6, "Z"},       {"KeyX", 7, "X"},
    {"KeyC", 8, "C"},          {"KeyV", 9, "V"},          {"KeyB", 11, "B"},      {"KeyQ", 12, "Q"},
    {"KeyW", 13, "W"},         {"KeyE", 14, "E"},         {"KeyR", 15, "R"},      {"KeyY", 16, "Y"},
    {"KeyT", 17, "T"},         {"Digit1", 18, "1"},       {"Digit2", 19, "2"},    {"Digit3", 20, "3"},
    {"Digit4", 21, "4"},       {"Digit6", 22, "6"},       {"Digit5", 23, "5"},    {"Equal", 24, "="},
    {"Digit9", 25, "9"},       {"Digit7", 26, "7"},       {"Minus", 27, "-"},     {"Digit8", 28, "8"},
    {"Digit0", 29, "0"},       {"BracketRight", 30, "]"}, {"KeyO", 31, "O"},      {"KeyU", 32, "U"},
    {"BracketLeft", 33, "["},  {"KeyI", 34, "I"},         {"KeyP", 35, "P"},      {"KeyL", 37, "L"},
    {"KeyJ", 38, "J"},         {"Quote", 39, "'"},        {"KeyK", 40, "K"},      {"Semicolon", 41, ";"},
    {"Backslash", 42, "\\"},   {"Comma", 43, ","},        {"Slash", 44, "/"},     {"KeyN", 45, "N"},
    {"KeyM", 46, "M"},         {"Period", 47, "."},       {"Backquote", 50, "`"},
}};

// Further keys the conflict tests know.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 21> kOtherKeyCodes{{
    {"Backspace", 51}, {"Enter", 36},      {"Space", 49},      {"Tab", 48},      {"Escape", 53},
    {"ArrowDown", 125}, {"ArrowLeft", 123}, {"ArrowRight", 124}, {"ArrowUp", 126}, {"F1", 122},
    {"F2", 120},       {"F3", 99},         {"F4", 118},        {"F5", 96},       {"F6", 97},
    {"F7", 98},        {"F8", 100},        {"F9", 101},        {"F10", 109},     {"F11", 103},
    {"F12", 111},
}};

// Names of the keys that print no character, as German keyboards and the
// Linux desktops' shortcut settings print them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kKeyNames{{
    {"Backspace", "Rücktaste"},
    {"Enter", "Eingabe"},
    {"Space", "Leertaste"},
    {"Tab", "Tab"},
    {"Delete", "Entf"},
    {"End", "Ende"},
    {"Home", "Pos1"},
    {"Insert", "Einfg"},
    {"PageDown", "Bild ab"},
    {"PageUp", "Bild auf"},
    {"ArrowDown", "↓"},
    {"ArrowLeft", "←"},
    {"ArrowRight", "→"},
    {"ArrowUp", "↑"},
    {"NumpadAdd", "Ziffernblock +"},
    {"NumpadDecimal", "Ziffernblock ,"},
    {"NumpadDivide", "Ziffernblock /"},
    {"NumpadEnter", "Ziffernblock Eingabe"},
    {"NumpadEqual", "Ziffernblock ="},
    {"NumpadMultiply", "Ziffernblock *"},
    {"NumpadSubtract", "Ziffernblock -"},
    {"Escape", "Esc"},
}};

// The result points into the constant table and stays valid; null means the layout does not name
// this key.
const LayoutKey* layout_key(std::string_view key) {
  for (const auto& row : kLayoutKeys)
    if (row.key == key) return &row;
  return nullptr;
}

std::uint32_t hot_key_modifiers(const shell::Modifiers& m) {
  std::uint32_t bits = 0;
  if (m.super) bits |= platform::kHotKeyCommand;
  if (m.shift) bits |= platform::kHotKeyShift;
  if (m.alt) bits |= platform::kHotKeyOption;
  if (m.control) bits |= platform::kHotKeyControl;
  return bits;
}

// The flag may be missing, a bool or an integer. Missing counts as off, and an integer other than
// 0 as on.
bool symbolic_entry_enabled(const platform::SymbolicHotKey& entry) {
  if (!entry.enabled) return false;
  if (const bool* flag = std::get_if<bool>(&*entry.enabled)) return *flag;
  return std::get<std::int64_t>(*entry.enabled) != 0;
}

// Whether an enabled shortcut of the system itself uses the combination.
// A list that cannot be had skips the test.
bool system_uses(std::uint16_t code, std::uint32_t modifiers) {
  const auto list = platform::system_symbolic_hot_keys();
  if (!list) return false;
  for (const auto& entry : *list) {
    if (!symbolic_entry_enabled(entry) || !entry.code || !entry.modifiers) continue;
    if (*entry.code == code && (static_cast<std::uint64_t>(*entry.modifiers) & kConflictModifierMask) == modifiers)
      return true;
  }
  return false;
}

// The reason the combination cannot be had, or none when it is free as far
// as the system and the exclusive probe can tell.
std::optional<std::string> conflict(const Shortcut& shortcut, const std::string& label) {
  const auto code = virtual_key_code(shortcut.key);
  // A key without a known code, such as F13, skips both tests, and the shell's own registration
  // decides.
  if (!code) return std::nullopt;
  const std::uint32_t modifiers = hot_key_modifiers(shortcut.modifiers);
  if (system_uses(*code, modifiers)) return label + std::string(kSystemHoldsText);
  // Only the "exists" status counts as a conflict; after any other probe result the registration
  // itself is still tried.
  if (platform::probe_exclusive_hot_key(*code, modifiers) == platform::kHotKeyExistsStatus)
    return label + std::string(kOtherProgramHoldsText);
  return std::nullopt;
}

std::string refusal_text(shell::ShortcutRefusal refusal, const std::string& label) {
  switch (refusal) {
    case shell::ShortcutRefusal::taken: return label + std::string(kOtherProgramHoldsText);
    case shell::ShortcutRefusal::no_such_key: return label + std::string(kNoSuchKeyText);
    case shell::ShortcutRefusal::no_service: return std::string(kNoShortcutServiceText);
  }
  return label + std::string(kOtherProgramHoldsText);
}

void relabel_tray_hotkey(const AppHandle& app, const std::string& label) {
  std::shared_ptr<shell::MenuItem> item;
  {
    auto tray = app.core->tray.lock();
    // In set-up the shortcut is registered before the tray is built, and build_tray gets the label
    // itself.
    if (tray->icon == TrayIcon::not_set) return;
    // The shared pointer keeps the item alive, so its text can be set after the tray lock is
    // released.
    item = tray->hotkey;
  }
  if (item) item->set_text("Diktieren: " + label);
}

// The layout's character comes first, then the fixed names, then the keypad rule, then the key's
// own name. On a German layout "KeyZ" prints "y" and is shown as "Y"; "F5" stays "F5".
std::string key_name(std::string_view key) {
  if (const LayoutKey* row = layout_key(key)) {
    std::string character(row->fallback);
    for (const auto& name : layout_key_names().copy())
      if (name.key_code == row->code) {
        character = name.character;
        break;
      }
    std::string upper = to_upper(character);
    // Upper case can be longer than one character, as "SS" is for "ß"; such a key keeps the
    // character it prints.
    return char_count(upper) == 1 ? upper : character;
  }
  for (const auto& [code, name] : kKeyNames)
    if (code == key) return std::string(name);
  constexpr std::string_view kNumpad = "Numpad";
  // Keypad keys without a fixed name above keep the rest of their own: "Numpad7" becomes
  // "Ziffernblock 7".
  if (key.size() >= 6 && key.starts_with(kNumpad)) return "Ziffernblock " + std::string(key.substr(kNumpad.size()));
  return std::string(key);
}

}  // namespace

// A tap: the press in idle gives held and start, the release after 150 ms gives latched, and the
// next press while recording gives up and finish. A hold: the release after 900 ms gives up and
// finish.
ShortcutStep shortcut_step(DictationPhase phase, ShortcutState state, ShortcutEvent event,
                           std::uint64_t since_press_ms) {
  if (event == ShortcutEvent::pressed) {
    switch (phase) {
      case DictationPhase::idle:
        return {ShortcutState::held, ShortcutJob::start, true};
      case DictationPhase::recording:
        // A further press while the key still counts as held, such as a key repeat, must not end
        // the recording.
        if (state == ShortcutState::held) return {state, ShortcutJob::none, false};
        return {ShortcutState::up, ShortcutJob::finish, false};
      case DictationPhase::finishing:
        return {state, ShortcutJob::none, false};
    }
  }
  // The release that follows the press ending a latched dictation finds the state up and does
  // nothing.
  if (state != ShortcutState::held) return {state, ShortcutJob::none, false};
  // 399 ms latches, 400 ms finishes.
  if (since_press_ms < kPushToTalkMs) return {ShortcutState::latched, ShortcutJob::none, false};
  return {ShortcutState::up, ShortcutJob::finish, false};
}

void on_shortcut(const AppHandle& app, const Shortcut& shortcut, ShortcutEvent event, shell::KeyTime at) {
  const bool pressed = event == ShortcutEvent::pressed;
  ShortcutJob job = ShortcutJob::none;
  {
    auto state = app.core->state.lock();
    // The use-original shortcut is tested first, so it wins if it equals Escape or the dictation
    // shortcut. Its release and that of Escape are dropped; only the dictation shortcut needs both
    // events.
    if (state->original && state->original->shortcut == shortcut) {
      if (pressed) job = ShortcutJob::use_original;
    } else if (shortcut == kEscapeShortcut) {
      if (pressed) job = ShortcutJob::discard;
    } else if (state->registered_shortcut == shortcut) {
      const std::uint64_t since_ms = shell::key_time_between(state->last_press_time, at);
      const ShortcutStep step = shortcut_step(state->phase, state->shortcut_state, event, since_ms);
      state->shortcut_state = step.state;
      // Only a press that starts a dictation sets this time, so the release is measured from that
      // press.
      if (step.note_press) state->last_press_time = at;
      job = step.job;
    }
  }
  if (job != ShortcutJob::none) post_shortcut_job(app, job);
}

Result<void> register_hotkey(const AppHandle& app, std::string_view text) {
  const auto shortcut = shell::parse_shortcut(text);
  // Returns before anything is given up: a text that does not parse leaves the previous shortcut
  // registered.
  if (!shortcut) return fail(std::string(kUnknownShortcutText));
  // Refreshed first so that the label in an error text or the tray names the keys of the current
  // layout.
  refresh_key_names(*app.shell);

  // The field is emptied before the shell lets go of the shortcut, so on_shortcut ignores a late
  // event of it. The lock ends with the statement and is not held during the shell calls below.
  const std::optional<Shortcut> previous = std::exchange(app.core->state.lock()->registered_shortcut, std::nullopt);
  if (previous) (void)app.shell->unregister_shortcut(*previous);

  const std::string label = hotkey_label(text);
  std::optional<std::string> error = conflict(*shortcut, label);
  if (!error) {
    const auto registered = app.shell->register_shortcut(*shortcut);
    if (!registered) error = refusal_text(registered.error(), label);
    // Without the service no other combination would do either.
    app.core->state.lock()->no_shortcut_service =
        !registered && registered.error() == shell::ShortcutRefusal::no_service;
  }

  if (!error) {
    app.core->state.lock()->registered_shortcut = *shortcut;
    hotkey_problem().set(std::nullopt);
    relabel_tray_hotkey(app, label);
    return {};
  }
  // Without a previous shortcut the error goes only to the caller, as at set-up, which stores it
  // in hotkey_problem itself. If the previous one is registered again, hotkey_problem stays as it
  // was.
  if (previous) {
    if (app.shell->register_shortcut(*previous))
      app.core->state.lock()->registered_shortcut = *previous;
    else
      hotkey_problem().set(*error);
  }
  return fail(*error);
}

void pause_hotkey(const AppHandle& app, bool pause) {
  bool was_paused = false;
  std::optional<Shortcut> registered;
  {
    auto state = app.core->state.lock();
    // The exchange lets a repeated call with the same value be noticed below, so the shell is not
    // asked twice.
    was_paused = std::exchange(state->shortcut_paused, pause);
    // registered_shortcut stays set during the pause; that is how the call that ends it knows what
    // to register.
    registered = state->registered_shortcut;
  }
  if (!registered || pause == was_paused) return;
  if (pause)
    (void)app.shell->unregister_shortcut(*registered);
  else
    (void)app.shell->register_shortcut(*registered);
}

// The modifiers come in a fixed order whatever the order in the parsed text: Control and Shift
// with "KeyA" give "Strg+Umschalt+A".
std::string shortcut_label(const Shortcut& shortcut) {
  const shell::Modifiers& held = shortcut.modifiers;
  std::string label;
  if (held.control) label += "Strg+";
  if (held.alt) label += "Alt+";
  if (held.shift) label += "Umschalt+";
  if (held.super) label += "Super+";
  return label + key_name(shortcut.key);
}

std::string hotkey_label(std::string_view text) {
  const auto shortcut = shell::parse_shortcut(text);
  return shortcut ? shortcut_label(*shortcut) : std::string(text);
}

void refresh_key_names(const shell::Shell& shell) {
  // Off the main thread, or without a readable layout, the names read before stay in use.
  if (!shell.is_main_thread() || !platform::keyboard_layout_available()) return;
  std::vector<LayoutKeyName> names;
  for (const auto& row : kLayoutKeys)
    if (auto character = layout_key_char(row.code)) names.push_back({row.code, std::move(*character)});
  // The finished list replaces the old one in one step. Keys without a printable character are
  // missing from it, and key_name falls back to the US one.
  layout_key_names().set(std::move(names));
}

std::optional<std::string> layout_key_char(std::uint16_t key_code) {
  const auto units = platform::translate_key(key_code);
  if (!units || units->size() != 1) return std::nullopt;
  const char16_t unit = (*units)[0];
  // Refuses halves of surrogate pairs, which are no character alone, control characters, the blank
  // (32) and delete (127). "ä" (228) passes.
  if ((unit >= 0xD800 && unit <= 0xDFFF) || unit < 33 || (unit >= 127 && unit <= 159)) return std::nullopt;
  std::string character;
  append_utf8(character, unit);
  return character;
}

// Code 0 is a real key, "KeyA", so an unknown key must be told by the empty result and not by
// zero.
std::optional<std::uint16_t> virtual_key_code(std::string_view key) {
  if (const LayoutKey* row = layout_key(key)) return row->code;
  for (const auto& [name, code] : kOtherKeyCodes)
    if (name == key) return code;
  return std::nullopt;
}

}  // namespace plappino::app
