/*
 * Keeps the site addresses in one process-wide setting. The feed address and the update templates
 * are built from it at each call, so later calls see what set_fetch_sites stored.
 */
#include "maintenance/maker_sites.h"

#include <utility>

#include "base/setting.h"

namespace plappino::maintenance {
namespace {

Setting<FetchSites>& sites_setting() {
  // The setting is never destroyed, so it can still be read while the process is exiting.
  static auto& setting = *new Setting<FetchSites>(FetchSites{});
  return setting;
}

}  // namespace

FetchSites fetch_sites() { return sites_setting().get(); }

void set_fetch_sites(FetchSites sites) { sites_setting().set(std::move(sites)); }

std::string news_feed_address() { return fetch_sites().web_site + std::string(kNewsFeedPath); }

std::vector<std::string> update_address_templates() {
  // One read serves both templates, so they come from the same set of sites.
  const FetchSites sites = fetch_sites();
  return {sites.web_site + std::string(kUpdateDocumentPath), sites.download_site + std::string(kUpdateDocumentPath)};
}

}  // namespace plappino::maintenance
