/*
 * Finds the headline to show after an update: the stored version is compared first, then the feed
 * is fetched, a title chosen and the version stored. That order decides when the feed is asked
 * again.
 */
#include "maintenance/news.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/unicode.h"
#include "base/version.h"
#include "server/http_client.h"
#include "store/seen_version.h"

namespace plappino::maintenance {
namespace {

bool released(const server::FeedEntry& entry) { return !entry.status || *entry.status == "released"; }

// Invalid UTF-8 sequences become U+FFFD.
std::string as_utf8(std::string_view bytes) { return to_utf8(to_u32(bytes)); }

}  // namespace

std::optional<std::string> choose_news_title(const server::Feed& feed, std::string_view version) {
  for (const auto& entry : feed.entries) {
    auto mac = entry.platforms.find("mac");
    if (released(entry) && mac != entry.platforms.end() && mac->second == version) return entry.title;
  }
  // Second pass, feed order alone: the first released entry naming either platform wins, whatever
  // version it gives.
  for (const auto& entry : feed.entries)
    if (released(entry) && (entry.platforms.contains("mac") || entry.platforms.contains("alle"))) return entry.title;
  return std::nullopt;
}

std::optional<NewsAnswer> whats_new(const std::filesystem::path& data_dir, std::string_view feed_url,
                                    std::chrono::milliseconds timeout) {
  const std::string running(kAppVersion);
  if (store::read_seen_version(data_dir) == running) return std::nullopt;
  auto client = server::HttpClient::build(server::HttpClientOptions{.timeout = timeout, .max_body_bytes = kNewsFeedMaxBytes});
  if (!client) return std::nullopt;
  server::HttpRequest request;
  request.url = std::string(feed_url);
  auto answer = client->send(request);
  // Leaving here writes nothing, so the next call asks again.
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  std::optional<std::string> title;
  if (auto feed = server::read_feed(as_utf8(answer->body))) title = choose_news_title(*feed, running);
  // Stored before the title is looked at, so a broken feed or one without a fitting entry is not
  // fetched again for this version.
  store::write_seen_version(data_dir, running);
  if (!title) return std::nullopt;
  return NewsAnswer{running, std::move(*title)};
}

// The title goes through the JSON writer, which escapes quotes in it.
std::string news_answer_json(const std::optional<NewsAnswer>& answer) {
  if (!answer) return "null";
  Json out = Json::object();
  out["version"] = answer->version;
  out["title"] = answer->title;
  return write_compact(out);
}

}  // namespace plappino::maintenance
