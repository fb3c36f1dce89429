#pragma once
// Which server a new recording's audio goes to.
#include <optional>
#include <string>
#include <string_view>

#include "store/record_store.h"

namespace plappino::store {

// The Swiss server kept in the installation record when it was registered
// at `api_base`, the computer's region allows it (`region_allows`, worked
// out once per process) and the `swiss` setting is on; trimmed of white
// space and trailing "/". None means the main server.
std::optional<std::string> server_base(std::string_view api_base, const StoreDescriptor& installation,
                                       bool region_allows, bool swiss_setting);

}  // namespace plappino::store
