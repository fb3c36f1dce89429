#pragma once
// Launch at login: the property list the program writes over the shell's
// own launch-agent entry, so the entry carries the bundle identifier, the
// restart after an unsuccessful exit and the interactive process type.
#include <filesystem>
#include <string>
#include <string_view>

namespace plappino::shell {
class Shell;
}

namespace plappino::app {

inline constexpr std::string_view kLaunchAgentName = "Voxhafen";

// $HOME/Library/LaunchAgents/Voxhafen.plist (relative to the working folder
// without HOME).
std::filesystem::path launch_agent_path();

// The property list for `executable`, its path escaped for XML.
std::string launch_agent_plist(std::string_view executable);

// Switches launch at login on with the shell's service and writes the
// program's property list for the running executable; false when either fails.
bool enable_launch_at_login(shell::Shell& shell);

}  // namespace plappino::app
