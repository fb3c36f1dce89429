/*
 * Answers Accessibility questions from the desktop services when there are any, and otherwise from
 * a simulated state in memory. The queries ask for the desktop on each call, so the simulation has
 * no effect on them while one is present. The simulated values share one object and one mutex,
 * held for the whole of each access. They start out trusted, so a test that needs the untrusted
 * Mac calls `reset` first.
 */
#include "platform/accessibility.h"

#include <map>
#include <mutex>
#include <set>

#include "platform/desktop_services.h"

namespace plappino::platform {
namespace {

struct AccessibilityState {
  std::mutex mutex;
  // Linux has no permission to withhold: only the simulated Mac of the
  // tests (after `reset`) starts without it.
  bool trusted = true;
  bool prompt_grants = false;
  int prompts = 0;
  std::map<std::int32_t, accessibility_sim::FocusedWindow> windows;
  // Kept apart from `windows`: an application that answers again still has the window set for it.
  std::set<std::int32_t> unresponsive;
};

AccessibilityState& state() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static AccessibilityState& s = *new AccessibilityState;
  return s;
}

}  // namespace

// On an X11 desktop every program may read windows and send keys: the
// permission counts as granted.
bool ax_is_process_trusted() {
  if (desktop_services()) return true;
  auto& s = state();
  std::scoped_lock lock(s.mutex);
  return s.trusted;
}

bool ax_trust_with_prompt() {
  if (desktop_services()) return true;
  auto& s = state();
  std::scoped_lock lock(s.mutex);
  // A prompt counts only while the program is untrusted; once granted, further calls leave the
  // count alone.
  if (!s.trusted) {
    ++s.prompts;
    if (s.prompt_grants) s.trusted = true;
  }
  return s.trusted;
}

std::optional<std::string> ax_focused_window_title(std::int32_t pid) {
  if (const auto* desktop = desktop_services()) return desktop->focused_window_title(pid);
  auto& s = state();
  std::scoped_lock lock(s.mutex);
  if (!s.trusted || s.unresponsive.contains(pid)) return std::nullopt;
  auto it = s.windows.find(pid);
  if (it == s.windows.end()) return std::nullopt;
  // May itself be none, which callers cannot tell from a missing window.
  return it->second.title;
}

namespace accessibility_sim {

void reset() {
  auto& s = state();
  std::scoped_lock lock(s.mutex);
  s.trusted = false;
  s.prompt_grants = false;
  s.prompts = 0;
  s.windows.clear();
  s.unresponsive.clear();
}

void set_trusted(bool trusted) {
  auto& s = state();
  std::scoped_lock lock(s.mutex);
  s.trusted = trusted;
}

void prompt_grants(bool grants) {
  auto& s = state();
  std::scoped_lock lock(s.mutex);
  s.prompt_grants = grants;
}

int prompts_shown() {
  auto& s = state();
  std::scoped_lock lock(s.mutex);
  return s.prompts;
}

void set_focused_window(std::int32_t pid, std::optional<FocusedWindow> window) {
  auto& s = state();
  std::scoped_lock lock(s.mutex);
  if (window) {
    s.windows[pid] = std::move(*window);
  } else {
    s.windows.erase(pid);
  }
}

void set_unresponsive(std::int32_t pid, bool unresponsive) {
  auto& s = state();
  std::scoped_lock lock(s.mutex);
  if (unresponsive) {
    s.unresponsive.insert(pid);
  } else {
    s.unresponsive.erase(pid);
  }
}

}  // namespace accessibility_sim

}  // namespace plappino::platform
