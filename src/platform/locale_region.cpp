/*
 * Looks through the locale variables in order of precedence and returns the first value found.
 */
#include "platform/locale_region.h"

#include <cstdlib>
#include <cstring>

namespace plappino::platform {

std::optional<std::string> current_locale_identifier() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    if (!value || !*value) continue;
    // An overlong value ends the search; later variables are not tried.
    if (std::strlen(value) >= 128) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace plappino::platform
