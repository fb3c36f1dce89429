#pragma once
// The maker's web sites: the main site (help, news and the web archive,
// the news feed, the first update address; https, no "/" at the end) and
// the download site (the second update address).
#include <string>
#include <string_view>
#include <vector>

namespace plappino::maintenance {

inline constexpr std::string_view kWebSite = "https://plappino.de";
inline constexpr std::string_view kDownloadSite = "https://download.plappino.de";
inline constexpr std::string_view kNewsFeedPath = "/neuigkeiten.json";
// The release document of each target on an update site.
inline constexpr std::string_view kUpdateDocumentPath = "/download/{{target}}.json";
// The team archive's page of the web application on the main site.
inline constexpr std::string_view kWebArchivePath = "/app/";

// The sites the program fetches from by itself: the news feed and the
// release documents. They are the maker's own unless a test points them at
// a local server; the addresses a person opens in the browser stay on
// kWebSite, like the pages' own links.
struct FetchSites {
  std::string web_site = std::string(kWebSite);
  std::string download_site = std::string(kDownloadSite);
};

FetchSites fetch_sites();
void set_fetch_sites(FetchSites sites);

// The news feed on the web site.
std::string news_feed_address();
// The release documents' address templates, asked in this order: the web
// site's, then the download site's.
std::vector<std::string> update_address_templates();

}  // namespace plappino::maintenance
