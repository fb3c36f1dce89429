#pragma once
// The running applications as the workspace sees them: which one is in
// front, and bringing one forward. On a desktop that is the real window in
// front, known by its window class (desktop_services.h); without one it is
// simulated: tests (or a manual run) say which applications run, which is in
// front, what text is selected in each, and read what was pasted into them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plappino::platform {

struct RunningApplication {
  std::int32_t pid = 0;  // 0: the desktop does not tell the window's process
  // The bundle identifier, or on an X11 desktop the window's class.
  std::optional<std::string> bundle_id;
};

// The application in front; none when there is none.
std::optional<RunningApplication> frontmost_application();
// This program's own process id.
std::int32_t own_pid();
// Brings the running application with this process id forward, ignoring
// other applications; false when there is none or it refused.
bool activate_application(std::int32_t pid);

namespace front_app_sim {

// No application runs but this program, and nothing is in front.
void reset();
// Adds (or replaces) a running application.
void add_application(const RunningApplication& app, bool accepts_activation = true);
// Puts the application with this pid in front (none: nothing in front). The
// program itself counts as running under `own_pid()`.
void set_frontmost(std::optional<std::int32_t> pid);
// The text selected in the application (what a copy key would copy).
void set_selection(std::int32_t pid, std::optional<std::string> text);
std::optional<std::string> selection(std::int32_t pid);
// Called by the simulated key events: the front application received a
// paste of `text` (none: the pasteboard held no text) or an undo.
void record_paste(std::int32_t pid, std::optional<std::string> text);
void record_undo(std::int32_t pid);
std::vector<std::optional<std::string>> pastes(std::int32_t pid);
int undos(std::int32_t pid);
// The pids given to `activate_application`, in order.
std::vector<std::int32_t> activations();

}  // namespace front_app_sim

}  // namespace plappino::platform
