#pragma once
// The person's state from GET /v1/me: the month's minutes, the review offer,
// and (written on the way) the Swiss server offer and the team's snippets.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/records.h"
#include "store/record_store.h"

namespace plappino::server {

// The server asks for a review; `url` is its public review page, if usable.
struct ReviewOffer {
  std::optional<std::string> url;
  bool operator==(const ReviewOffer&) const = default;
};

struct MeState {
  Quota quota;
  std::optional<ReviewOffer> review;
};

// An offer only when `askReview` is JSON true; `reviewUrl` only when, trimmed,
// it is 9 to 300 bytes of an https:// address without white space or
// control characters.
std::optional<ReviewOffer> read_review_offer(const Json& answer);

// Reads /v1/me, stores its Swiss offer into the installation record (only
// while that record is still the one the request was sent under) and the
// team's snippets into team-snippets.json, and gives the quota and review
// offer. An answer without a quota fails with the connection text after the
// two writes.
std::expected<MeState, ApiError> fetch_me(const ApiClient& client, const store::StoreDescriptor& store);

// The background refresh: `fetch_me`, then `apply` with the state on success;
// a failure changes nothing and is not shown.
void refresh_me(const ApiClient& client, const store::StoreDescriptor& store,
                const std::function<void(MeState)>& apply);

}  // namespace plappino::server
