#pragma once
// The system's version file: a property list whose "ProductVersion" entry
// names the operating system version. This machine has no such file, so
// the text is made from the Linux system's own version (VERSION_ID of
// /etc/os-release, else the kernel release), in the same property-list
// form, and a test can put any text (or none) in its place.
#include <optional>
#include <string>

namespace plappino::platform {

// The operating system's name for people ("Debian GNU/Linux"): NAME of
// /etc/os-release, else "Linux".
std::string system_name();

// The text of the version file; none when it cannot be read.
std::optional<std::string> read_system_version_file();

// Replaces what read_system_version_file answers, for tests and manual
// runs; `reset_system_version_file` returns to the real system.
void simulate_system_version_file(std::optional<std::string> text);
void reset_system_version_file();

}  // namespace plappino::platform
