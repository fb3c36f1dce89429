#pragma once
// The maker's web sites: the main site (help, news and the web archive,
// the news feed, the first update address; https, no "/" at the end) and
// the download site (the second update address).
#include <string_view>

namespace plappino::maintenance {

inline constexpr std::string_view kWebSite = "https://plappino.de";
inline constexpr std::string_view kDownloadSite = "https://download.plappino.de";
inline constexpr std::string_view kNewsFeedPath = "/neuigkeiten.json";
// The team archive's page of the web application on the main site.
inline constexpr std::string_view kWebArchivePath = "/app/";

}  // namespace plappino::maintenance
