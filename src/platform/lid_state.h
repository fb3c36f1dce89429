#pragma once
// The lid (clamshell) state of a portable computer, as the power-management
// registry entry reports it.
#include <optional>

namespace plappino::platform {

// The registry's clamshell property: none when the entry or the property
// cannot be read or the property is not a boolean.
std::optional<bool> read_clamshell_property();

}  // namespace plappino::platform
