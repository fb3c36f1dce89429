#pragma once
// The maker's web sites: the main site (news feed, news and help pages,
// first update address) and the download site (second update address).
#include <string_view>

namespace plappino::maintenance {

inline constexpr std::string_view kWebSite = "https://www.plappino.de";
inline constexpr std::string_view kDownloadSite = "https://download.plappino.de";
inline constexpr std::string_view kNewsFeedPath = "/neuigkeiten.json";

}  // namespace plappino::maintenance
