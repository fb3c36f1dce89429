/*
 * Keeps one earlier wording in the shared state, with the shortcut registered for it, and
 * exchanges it for the pasted text at most once. Shortcuts are registered and unregistered outside
 * the state lock, so offer_original looks again afterwards whether its wording is still the one
 * kept. use_original removes the wording first and leaves the slow part, with its wait, to a
 * detached thread.
 */
#include "app/use_original.h"

#include <chrono>
#include <utility>

#include "app/bar.h"
#include "app/paste_env.h"
#include "base/guarded.h"
#include "platform/accessibility.h"
#include "recordings/paste.h"

namespace plappino::app {
namespace {

// The undo key is merely posted, so the application gets this long to act on it before the paste
// follows.
constexpr std::chrono::milliseconds kAfterUndo{120};

}  // namespace

shell::Shortcut use_original_shortcut(const shell::Shortcut& dictation_shortcut) {
  shell::Shortcut shortcut = dictation_shortcut;
  if (shortcut.modifiers.shift)
    shortcut.modifiers.control = true;
  else
    shortcut.modifiers.shift = true;
  return shortcut;
}

void offer_original(const AppHandle& app, std::uint64_t number, std::string text) {
  std::optional<shell::Shortcut> previous;
  std::optional<shell::Shortcut> dictation_shortcut;
  {
    auto state = app.core->state.lock();
    // With the counter at 3 an offer for 2 is refused, while one for 3 passes and may replace an
    // earlier offer of the same number.
    if (number < state->dictation_counter) return;
    if (state->original) previous = state->original->shortcut;
    // Stored without a shortcut at first; the empty field tells the check below that this offer is
    // still waiting for its registration.
    state->original = OriginalWording{number, std::move(text), std::nullopt};
    dictation_shortcut = state->registered_shortcut;
  }
  std::optional<shell::Shortcut> wanted;
  if (dictation_shortcut) wanted = use_original_shortcut(*dictation_shortcut);
  if (previous && previous != wanted) (void)app.shell->unregister_shortcut(*previous);

  std::optional<shell::Shortcut> registered;
  // An unchanged shortcut is still registered and is taken over as it is. If registering fails,
  // the wording stays without a shortcut.
  if (wanted && (previous == wanted || app.shell->register_shortcut(*wanted))) registered = wanted;
  if (!registered) return;
  bool still_ours = false;
  {
    auto state = app.core->state.lock();
    still_ours = state->original && state->original->number == number && !state->original->shortcut;
    if (still_ours) state->original->shortcut = registered;
  }
  // Dropped (or replaced) while the shortcut was being registered.
  if (!still_ours) (void)app.shell->unregister_shortcut(*registered);
}

namespace {

// Forgets the wording when `belongs` says so; unregisters its shortcut.
template <class Pred>
void drop_original_if(const AppHandle& app, Pred belongs) {
  std::optional<shell::Shortcut> shortcut;
  {
    auto state = app.core->state.lock();
    // `belongs` runs under the state lock, so it must not take that lock itself.
    if (!state->original || !belongs(state->original->number)) return;
    shortcut = state->original->shortcut;
    state->original.reset();
  }
  if (shortcut) (void)app.shell->unregister_shortcut(*shortcut);
}

}  // namespace

void drop_original(const AppHandle& app, std::uint64_t number) {
  drop_original_if(app, [number](std::uint64_t kept) { return kept == number; });
}

void drop_originals_before(const AppHandle& app, std::uint64_t number) {
  drop_original_if(app, [number](std::uint64_t kept) { return kept < number; });
}

void use_original(const AppHandle& app) {
  std::string text;
  std::uint64_t number = 0;
  std::optional<std::int32_t> target;
  {
    auto state = app.core->state.lock();
    if (!state->original) return;
    // Copied out before drop_original destroys the stored wording.
    text = state->original->text;
    number = state->original->number;
    target = state->paste_target;
  }
  // Dropping by number spares a newer wording that arrived after the lock was released.
  drop_original(app, number);
  hide_bar(app);
  spawn_thread("paste-original", [app, text = std::move(text), target]() mutable {
    paste_original(app, std::move(text), target);
  }).detach();
}

void paste_original(const AppHandle& app, std::string text, std::optional<std::int32_t> target) {
  const recordings::PasteEnv env = paste_env(app);
  recordings::activate_app(target.has_value(), target.value_or(0), env);
  // The undo and the paste go to whatever is in front: only into the
  // application that received the dictation.
  if (!target || recordings::frontmost_pid() != target) return;
  // A terminal hands the undo key to the command it runs (Ctrl+Z stops it).
  if (recordings::front_is_terminal()) return;
  if (!platform::ax_is_process_trusted()) return;
  // Without the undo the wording would be added to the dictated text instead of replacing it, so
  // nothing is pasted.
  if (!recordings::post_command_key('z', env).posted) return;
  env.sleep(kAfterUndo);
  (void)recordings::paste_text(text, true, env);
}

}  // namespace plappino::app
