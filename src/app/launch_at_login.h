#pragma once
// Launch at login. On the desktop the shell's autostart entry is all there
// is. Where the shell keeps a launch agent (the simulated Mac), the program
// writes its own property list over the agent's entry, so the entry carries
// the bundle identifier, the restart after an unsuccessful exit and the
// interactive process type.
#include <filesystem>
#include <string>
#include <string_view>

namespace plappino::shell {
class Shell;
}

namespace plappino::app {

inline constexpr std::string_view kLaunchAgentName = "Voxhafen";

// The property list for `executable`, its path escaped for XML.
std::string launch_agent_plist(std::string_view executable);

// Switches launch at login on with the shell's service and, where it keeps
// a launch agent, writes the program's property list for the running
// executable; false when either fails.
bool enable_launch_at_login(shell::Shell& shell);

}  // namespace plappino::app
