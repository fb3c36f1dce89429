#pragma once
// The desktop's keyring through the Secret Service (libsecret): items of the
// program's service with the account as attribute, the secret as raw bytes.
// Blocking calls; any thread may make them.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace plappino::platform {

// Whether a keyring answers on the session bus (a lookup that fails gives no).
bool secret_service_answers();

// The raw bytes of the item; none when there is none or the keyring fails.
std::optional<std::string> secret_service_get(std::string_view account);
// Adds the item or replaces its bytes; a German failure text otherwise.
Result<void> secret_service_set(std::string_view account, std::string_view bytes);
// Removes the item; a missing item or a failure is silent.
void secret_service_delete(std::string_view account);

}  // namespace plappino::platform
