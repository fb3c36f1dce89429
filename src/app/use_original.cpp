#include "app/use_original.h"

#include <chrono>
#include <utility>

#include "app/bar.h"
#include "base/guarded.h"

namespace plappino::app {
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
    if (number < state->dictation_counter) return;
    if (state->original) previous = state->original->shortcut;
    state->original = OriginalWording{number, std::move(text), std::nullopt};
    dictation_shortcut = state->registered_shortcut;
  }
  std::optional<shell::Shortcut> wanted;
  if (dictation_shortcut) wanted = use_original_shortcut(*dictation_shortcut);
  if (previous && previous != wanted) (void)app.shell->unregister_shortcut(*previous);

  std::optional<shell::Shortcut> registered;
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

void drop_original(const AppHandle& app, std::uint64_t number) {
  std::optional<shell::Shortcut> shortcut;
  {
    auto state = app.core->state.lock();
    if (!state->original || state->original->number != number) return;
    shortcut = state->original->shortcut;
    state->original.reset();
  }
  if (shortcut) (void)app.shell->unregister_shortcut(*shortcut);
}

void use_original(const AppHandle& app) {
  std::string text;
  std::uint64_t number = 0;
  std::optional<std::int32_t> target;
  {
    auto state = app.core->state.lock();
    if (!state->original) return;
    text = state->original->text;
    number = state->original->number;
    target = state->paste_target;
  }
  drop_original(app, number);
  hide_bar(app);
  spawn_thread("paste-original", [app, text = std::move(text), target]() mutable {
    paste_original(app, std::move(text), target);
  }).detach();
}

void paste_original(const AppHandle&, std::string, std::optional<std::int32_t>) {}

}  // namespace plappino::app
