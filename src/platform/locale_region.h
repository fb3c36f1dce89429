#pragma once
// The identifier of the person's current locale (such as de_CH.UTF-8), the
// text the region of the computer is read from.
#include <optional>
#include <string>

namespace plappino::platform {

// From the locale environment: the first non-empty of LC_ALL, LC_MESSAGES
// and LANG. None when all are unset or empty, or when the identifier is 128
// bytes or longer (longer identifiers are not read).
std::optional<std::string> current_locale_identifier();

}  // namespace plappino::platform
