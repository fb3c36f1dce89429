#pragma once
// The Accessibility permission and the one Accessibility query the program
// makes: the title of an application's focused window. Linux has no such
// permission: on the desktop and in a run without one the program counts as
// trusted. The simulated Mac of the tests decides whether the program is
// trusted, what the permission prompt does, and what each application's
// focused window is.
#include <cstdint>
#include <optional>
#include <string>

namespace plappino::platform {

// Whether the program is trusted for Accessibility now.
bool ax_is_process_trusted();
// Asks for the permission with the system's prompt; whether trusted now.
bool ax_trust_with_prompt();
// The title of the focused window of the application `pid`, as raw bytes.
// None without the permission, without a focused window, when the title is
// not a text, or when the application does not answer within 0.25 s.
std::optional<std::string> ax_focused_window_title(std::int32_t pid);

namespace accessibility_sim {

// The simulated Mac: not trusted, the prompt grants nothing, no windows.
void reset();
void set_trusted(bool trusted);
// What the next prompts do: grant the permission or not.
void prompt_grants(bool grants);
int prompts_shown();

struct FocusedWindow {
  std::optional<std::string> title;  // none: the title is not a text
};
// None: the application has no focused window.
void set_focused_window(std::int32_t pid, std::optional<FocusedWindow> window);
// The application no longer answers Accessibility requests.
void set_unresponsive(std::int32_t pid, bool unresponsive);

}  // namespace accessibility_sim

}  // namespace plappino::platform
