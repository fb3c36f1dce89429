#pragma once
// The program's home on a test desktop: its data folder with a shortcut the
// window manager leaves free, a sound machine whose microphone plays a tone,
// and the environment the program runs in there.
#include <filesystem>
#include <string>
#include <vector>

#include "support/x_session.h"

namespace plappino::test {

// Writes the settings and the sound machine into `home`.
void prepare_desktop_home(const std::filesystem::path& home);

// The program's data folder in `home`.
std::filesystem::path desktop_data(const std::filesystem::path& home);

// The program's environment: its folders in `home`, the server at
// `server_base`, the session's bus, and the session's display unless
// `with_display` is false (a session without X11).
std::vector<std::string> desktop_program_env(const std::filesystem::path& home, const std::string& server_base,
                                             const XSession& x, bool with_display = true);

}  // namespace plappino::test
