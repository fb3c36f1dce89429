#pragma once
#include <string_view>

namespace plappino {

// The program's version: shown to the person, sent to the server and written
// into crash reports and seen-version.txt.
inline constexpr std::string_view kAppVersion = "1.3.4";

}  // namespace plappino
