// The main page names the maker's addresses in its own texts (the consent,
// the failure text of the forms, the pairing hint, the Slack placeholder);
// they must stay the ones the native side opens and writes.
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/team_archive.h"
#include "archive/items.h"
#include "server/support.h"

namespace plappino::app {
namespace {

// The members of the page's `MAKER` record: key -> text.
std::map<std::string, std::string> page_maker_record() {
  const auto script = lookup_asset("/app.js");
  if (!script) return {};
  std::smatch block;
  if (!std::regex_search(script->bytes, block, std::regex(R"(const MAKER = Object\.freeze\(\{([^}]*)\}\))")))
    return {};
  std::map<std::string, std::string> members;
  const std::string body = block[1];
  const std::regex member(R"re((\w+):\s*"([^"]*)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), member); it != std::sregex_iterator(); ++it)
    members[(*it)[1]] = (*it)[2];
  return members;
}

TEST(PageAddresses, AreTheNativeOnes) {
  const auto page = page_maker_record();
  ASSERT_FALSE(page.empty()) << "app.js has no MAKER record";
  EXPECT_EQ(page, (std::map<std::string, std::string>{
                      {"site", std::string(kMakerWebSite)},
                      {"archivePath", std::string(maintenance::kWebArchivePath)},
                      {"supportMail", std::string(server::kSupportMailAddress)},
                      {"slackWebhookPrefix", std::string(archive::kSlackWebhookPrefix)},
                  }));
  EXPECT_EQ(page.at("site") + page.at("archivePath"), archive_web_address());
}

}  // namespace
}  // namespace plappino::app
