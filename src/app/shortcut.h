#pragma once
// The global dictation shortcut: its registration with the conflict tests,
// the handler that turns presses and releases into jobs (push-to-talk when
// held, latching when tapped), Escape and the use-original shortcut, the
// pause while the settings page captures a new shortcut, and the display
// label with the key names of the current keyboard layout.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "base/result.h"
#include "shell/shortcut.h"

namespace plappino::app {

// Holding the shortcut this long or longer makes its release finish the
// dictation (push-to-talk); a shorter tap latches it.
inline constexpr std::uint64_t kPushToTalkMs = 400;

inline const shell::Shortcut kEscapeShortcut{{}, "Escape"};

enum class ShortcutJob { none, start, finish, discard, use_original };

struct ShortcutStep {
  ShortcutState state = ShortcutState::up;
  ShortcutJob job = ShortcutJob::none;
  // The press starts a dictation: it becomes the last press.
  bool note_press = false;
};

// One event of the dictation shortcut: the new shortcut state and the job
// to post. `since_press_ms` is the key time since the last press.
ShortcutStep shortcut_step(DictationPhase phase, ShortcutState state, shell::ShortcutEvent event,
                           std::uint64_t since_press_ms);

// The shell's handler for every registered shortcut: the dictation
// shortcut, Escape and the held use-original shortcut; any other is ignored.
// `at` is when the keyboard made the event, which tells a tap from a hold.
void on_shortcut(const AppHandle& app, const shell::Shortcut& shortcut, shell::ShortcutEvent event,
                 shell::KeyTime at);

// Registers `text` as the dictation shortcut after the tests against the
// system's own shortcuts and against other programs; on failure the
// previous shortcut stays (or, when it cannot be had again either, none is
// registered and `hotkey_problem` holds the text). Main thread.
Result<void> register_hotkey(const AppHandle& app, std::string_view text);

// Unregisters the dictation shortcut while the settings page captures a new
// one (true) and registers it again (false).
void pause_hotkey(const AppHandle& app, bool pause);

// The display label as German keyboards print the keys: the modifiers
// (Strg, Alt, Umschalt, Super) and the key name joined by "+"
// ("Alt+Leertaste"); a text that does not parse is its own label.
std::string hotkey_label(std::string_view text);
std::string shortcut_label(const shell::Shortcut& shortcut);

// Reads the key names of the current keyboard layout into
// `layout_key_names`; only on the main thread.
void refresh_key_names(const shell::Shell& shell);

// What the key prints on the current layout, when that is one printable
// character; none otherwise.
std::optional<std::string> layout_key_char(std::uint16_t key_code);

// The system's virtual key code of a key, for the conflict tests; none for
// keys outside the tables ("F13", "Home", the keypad).
std::optional<std::uint16_t> virtual_key_code(std::string_view key);

}  // namespace plappino::app
