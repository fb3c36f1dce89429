#pragma once
// What is new in this version: the maker's news feed is asked once per
// version, and the headline that fits this version and platform is shown
// once in the main window.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/records.h"

namespace plappino::maintenance {

inline constexpr std::chrono::milliseconds kNewsTimeout = std::chrono::seconds(10);
// A feed of headlines; anything larger is taken for a broken feed.
inline constexpr std::size_t kNewsFeedMaxBytes = std::size_t{1} << 20;

struct NewsAnswer {
  std::string version;  // always the running version
  std::string title;
  bool operator==(const NewsAnswer&) const = default;
};

// Among released entries (no status or "released"): the first whose "mac"
// version is exactly `version`, else the first that names "mac" or "alle"
// at all; none when no entry fits.
std::optional<std::string> choose_news_title(const server::Feed& feed, std::string_view version);

// The command's body: none when seen-version.txt already names the running
// version, when the feed cannot be had (then nothing is written), or when
// no entry fits. Once the feed answered 2xx the running version counts as
// seen, even when its document is broken. Blocks for the request.
std::optional<NewsAnswer> whats_new(const std::filesystem::path& data_dir, std::string_view feed_url,
                                    std::chrono::milliseconds timeout = kNewsTimeout);

// The command's answer: {"version","title"} or null.
std::string news_answer_json(const std::optional<NewsAnswer>& answer);

}  // namespace plappino::maintenance
