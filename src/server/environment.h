#pragma once
// Environment variables read as text.
#include <optional>
#include <string>
#include <string_view>

namespace plappino::server {

// The variable's value when it is set and valid UTF-8; otherwise none.
std::optional<std::string> unicode_env(const char* name);

bool is_valid_utf8(std::string_view text);

}  // namespace plappino::server
