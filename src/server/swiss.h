#pragma once
// Whether recordings may go to the Swiss server: the computer's region and
// the address the server offers.
#include <optional>
#include <string>
#include <string_view>

namespace plappino::server {

// Whether the region is Switzerland or Liechtenstein: VOXHAFEN_TEST_REGION
// when set (read as a locale identifier), else the current locale. Worked
// out once per process; later calls give the first answer.
bool detect_swiss_region();

// The rule on one locale identifier: a region extension "rg=xx" decides
// first, then the first two-letter piece after the language.
bool is_swiss_locale(std::string_view identifier);

// The Swiss address as the server sent it, when it is fit to receive the
// bearer token: an https:// address, or http:// on a loopback host. Others
// count as absent.
std::optional<std::string> usable_swiss_address(std::string_view address);

}  // namespace plappino::server
