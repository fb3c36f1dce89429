/*
 * Cleans and stores the settings record from the main window and switches launch at login. A save
 * first checks that settings.json may be replaced, then cleans the snippets, takes a changed
 * shortcut, writes the file and last puts the record in force. A failed check, registration or
 * write ends the save, so the settings in force change only after a successful write.
 */
#include "app/settings_commands.h"

#include <string>

#include "app/launch_at_login.h"
#include "app/shortcut.h"
#include "app/stored_settings.h"
#include "base/unicode.h"
#include "recordings/snippets.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

constexpr const char* kAutostartFailed = "Autostart ließ sich nicht ändern.";

// A run of white space is remembered in `gap` and written as one blank only before the next
// visible character, so none is left at either end: "  a \t b " becomes "a b".
std::string single_spaced(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char32_t c : to_u32(text)) {
    if (is_white_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    append_utf8(out, c);
  }
  return out;
}

std::string with_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      // A carriage return followed by a line feed counts as one break: "a\r\nb\rc" becomes
      // "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

}  // namespace

std::vector<store::Snippet> clean_snippets(const std::vector<store::Snippet>& snippets) {
  std::vector<store::Snippet> kept;
  for (const auto& snippet : snippets) {
    // The limit counts kept snippets; dropped ones do not use it up.
    if (kept.size() == kMaxSnippets) break;
    std::string cue = take_chars(single_spaced(snippet.cue), kMaxCueChars);
    std::string text = take_chars(trim_unicode(with_line_feeds(snippet.text)), kMaxSnippetTextChars);
    if (recordings::cue_key(cue).empty() || text.empty()) continue;
    kept.push_back({std::move(cue), std::move(text)});
  }
  return kept;
}

Result<void> save_settings(const AppHandle& app, store::Settings settings) {
  // A file that cannot be read is never written over. The page's record
  // rests on the settings it was shown: made on defaults that stood in for
  // settings back now, it would replace them.
  const auto file = check_settings_file(app);
  if (file.unreadable) return fail(*file.unreadable + " Die Änderung ist nicht gespeichert.");
  if (file.taken_back)
    return fail(std::string(kSettingsBackText) + " Mach deine Änderung bitte noch einmal.");
  settings.snippets = clean_snippets(settings.snippets);
  // Copied under a lock that ends with this statement, because register_hotkey locks the state
  // itself.
  const std::string old_hotkey = app.core->state.lock()->settings.hotkey;
  const bool new_hotkey = settings.hotkey != old_hotkey;
  if (new_hotkey) (void)PLAPPINO_TRY(register_hotkey(app, settings.hotkey));
  if (!store::write_settings(store::data_dir(), settings)) {
    // The shortcut in force must stay the one the stored settings name.
    if (new_hotkey) (void)register_hotkey(app, old_hotkey);
    return fail("Konnte nicht speichern.");
  }
  put_settings_in_force(app, std::move(settings));
  return {};
}

Result<bool> set_autostart(const AppHandle& app, bool on) {
  if (on) {
    if (!enable_launch_at_login(*app.shell)) return fail(kAutostartFailed);
  } else if (!app.shell->disable_autostart()) {
    return fail(kAutostartFailed);
  }
  // Asks the shell again instead of echoing `on`; an unknown state counts as off.
  return app.shell->autostart_enabled().value_or(false);
}

}  // namespace plappino::app
