/*
 * Passes each selection call on to the desktop services, looked up anew every time, and answers
 * for a machine without them: reading gives none, setting fails with a text.
 */
#include "platform/selection.h"

#include "platform/desktop_services.h"

namespace plappino::platform {

bool has_selection() { return desktop_services() != nullptr; }

std::optional<std::string> front_window_selection(std::chrono::milliseconds limit) {
  const auto* desktop = desktop_services();
  // True asks for the front window's selection only, false for any holder's.
  return desktop ? desktop->selection_text(true, limit) : std::nullopt;
}

std::optional<std::string> selection_text(std::chrono::milliseconds limit) {
  const auto* desktop = desktop_services();
  return desktop ? desktop->selection_text(false, limit) : std::nullopt;
}

Result<void> set_selection_text(std::string_view text) {
  const auto* desktop = desktop_services();
  if (!desktop) return fail("Dieser Rechner hat keine Auswahl.");
  return desktop->set_selection_text(text);
}

}  // namespace plappino::platform
