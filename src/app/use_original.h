#pragma once
// The unrewritten wording of the last formulated or rewritten dictation:
// kept for a short while, with a shortcut of its own (the dictation
// shortcut with Shift, or Control when it holds Shift already) and the
// bar's "Original" button, which undo the paste and paste the wording.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "shell/shortcut.h"

namespace plappino::app {

// The dictation shortcut with Shift added, or Control when it has Shift.
shell::Shortcut use_original_shortcut(const shell::Shortcut& dictation_shortcut);

// Keeps `text` as the wording of dictation `number` (replacing an earlier
// one) and registers the use-original shortcut for it. A number older
// than the dictation counter is refused: a newer dictation has started.
void offer_original(const AppHandle& app, std::uint64_t number, std::string text);
// Forgets the wording when it belongs to `number` and unregisters the
// shortcut that was registered for it.
void drop_original(const AppHandle& app, std::uint64_t number);
// Forgets a wording of a dictation older than `number` (a new dictation
// started, or failed to): an older offer never outlives a newer start.
void drop_originals_before(const AppHandle& app, std::uint64_t number);
// Exchanges the pasted text for the kept wording, once.
void use_original(const AppHandle& app);

// The exchange itself, on a thread of its own: the paste target back in
// front, undo, then the wording pasted. Nothing happens without the
// Accessibility permission, when another application is in front, or in a
// terminal (which has no undo).
void paste_original(const AppHandle& app, std::string text, std::optional<std::int32_t> target);

}  // namespace plappino::app
