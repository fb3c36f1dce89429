/*
 * Fetches the person's state and spreads it: Swiss offer and team snippets go to the store, quota
 * and review offer back to the caller. fetch_me sends the request, parses the body and works
 * through it in a fixed order, with the two writes before the quota check. The helpers above it
 * treat unusable addresses as absent, so a bad one does not fail the whole answer.
 */
#include "server/me.h"

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "server/request.h"
#include "server/swiss.h"
#include "store/install.h"
#include "store/team_snippets.h"

namespace plappino::server {
namespace {

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

std::optional<std::string> review_url(const Json& answer) {
  auto raw = get_string(answer, "reviewUrl");
  if (!raw) return std::nullopt;
  std::string url = trim_unicode(*raw);
  if (url.size() < 9 || url.size() > 300 || !url.starts_with("https://")) return std::nullopt;
  for (char32_t c : to_u32(url))
    if (is_white_space(c) || is_control(c)) return std::nullopt;
  return url;
}

// The Swiss server the answer offers. An address that is not fit to receive
// the bearer token counts as absent.
std::optional<std::string> offered_swiss_address(const Json& answer) {
  auto raw = get_string(answer, "swiss");
  if (!raw) return std::nullopt;
  std::string address = trim_unicode(*raw);
  if (address.empty()) return std::nullopt;
  return usable_swiss_address(address);
}

}  // namespace

std::optional<ReviewOffer> read_review_offer(const Json& answer) {
  if (get_bool(answer, "askReview") != true) return std::nullopt;
  return ReviewOffer{review_url(answer)};
}

std::expected<MeState, ApiError> fetch_me(const ApiClient& client, const store::StoreDescriptor& store) {
  const std::string url = client.base + "/v1/me";
  auto answer = send_accepted(client, store, kConnectionText, false, [&](const std::string& authorization) {
    HttpRequest request;
    request.url = url;
    request.headers.emplace_back("Authorization", authorization);
    return request;
  });
  if (!answer) return std::unexpected(std::move(answer).error());
  auto me = read_json_body(answer->response);
  // A body that cannot be read ends here, before anything is stored.
  if (!me) return std::unexpected(temporary_error(kConnectionText));

  const std::optional<std::string> swiss = offered_swiss_address(*me);
  // An address alone counts as an offer, and so does the flag without a usable address.
  const bool offered = get_bool(*me, "swissOffered") == true || swiss.has_value();
  store::update_install_server(store, answer->install.install_id, swiss, offered);

  // Stays empty when the member is missing or unreadable, and is saved all the same, so the stored
  // snippets do not outlive the answer.
  std::vector<Snippet> team_snippets;
  if (auto member = get_value(*me, "teamSnippets"))
    team_snippets = read_snippets(**member).value_or(std::vector<Snippet>{});
  store::save_team_snippets(store.folder, team_snippets);

  auto quota = read_quota(*me);
  if (!quota) return std::unexpected(temporary_error(kConnectionText));
  return MeState{*quota, read_review_offer(*me)};
}

void refresh_me(const ApiClient& client, const store::StoreDescriptor& store,
                const std::function<void(MeState)>& apply) {
  if (auto me = fetch_me(client, store)) apply(std::move(*me));
}

}  // namespace plappino::server
