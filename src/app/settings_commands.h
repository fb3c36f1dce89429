#pragma once
// Saving the settings the main window sends, and the switch "Beim Anmelden
// starten".
#include <vector>

#include "app/app_handle.h"
#include "base/result.h"
#include "store/settings.h"
#include "store/snippet.h"

namespace plappino::app {

inline constexpr std::size_t kMaxSnippets = 100;
inline constexpr std::size_t kMaxCueChars = 60;
inline constexpr std::size_t kMaxSnippetTextChars = 2000;

// Cues with single blanks between their words, texts with line feeds only
// and no white space at their ends, each cut to its limit; snippets without
// a letter or digit in the cue or without text dropped; at most 100 kept.
std::vector<store::Snippet> clean_snippets(const std::vector<store::Snippet>& snippets);

// Registers a changed shortcut, writes settings.json, then puts the record
// in force. A failed write leaves the settings in force and the shortcut
// registered before. Nothing is saved while settings.json cannot be read,
// nor when the stored settings have just come back in place of the
// defaults the page's record rests on.
Result<void> save_settings(const AppHandle& app, store::Settings settings);

// Switches launch at login and answers whether it is on now.
Result<bool> set_autostart(const AppHandle& app, bool on);

}  // namespace plappino::app
