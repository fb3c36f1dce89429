#pragma once
// Sending a meeting's minutes to its participants: the background worker's
// sharing pass (automatic plans for finished meetings with an event, then
// every due plan encrypted under its own key and handed to the server), how
// the server's answer moves addresses from `pending` to `sent`, and the
// hourly wiping of keys whose link has expired.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "meetings/share_plan.h"
#include "recordings/meta.h"
#include "recordings/recordings_store.h"
#include "recordings/speakers.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/records.h"
#include "store/record_store.h"

namespace plappino::meetings {

// Associated data of every minutes blob; whoever opens shared minutes uses
// the same bytes.
inline constexpr std::string_view kMinutesAad = "plappino-protocol-v1";
static_assert(kMinutesAad.size() == 20);

inline constexpr std::string_view kLaterText = "Wird später nachgeholt.";
inline constexpr std::string_view kBadKeyText = "Der Schlüssel zum Protokoll ist ungültig.";

// What the sharing of minutes needs of the application.
struct SharingHost {
  const server::ApiClient* api = nullptr;
  // The installation store; the calendar link lies beside it.
  const store::StoreDescriptor* install_store = nullptr;
  std::filesystem::path recordings_folder;
  // The team's rule (cached while fresh); none when the person has no team.
  std::function<std::optional<server::Setting>(std::uint64_t now)> team_rule;
  std::function<bool(std::string_view key)> claim;
  std::function<void(std::string_view key)> release;
  std::function<void()> wake;
};

// The signed-in e-mail and the calendar's; none while nobody is signed in.
std::optional<OwnAddresses> own_addresses(const store::StoreDescriptor& install_store);

// The plaintext of shared minutes, keys ascending, speaker labels replaced
// by the names the person chose.
Json minutes_document(const recordings::Meta& meta, const recordings::SpeakerNames& names, std::string_view from);

// The server's answer to a hand-over, read by its rules.
struct ProtocolAnswer {
  std::vector<std::string> waiting;  // normalised
  bool accepted = false;             // `total` an integer of at least 1
  std::optional<std::uint64_t> expires_at;
};
ProtocolAnswer read_protocol_answer(const Json& answer);

// Records the outcome of sending to `sent_to` into `plan` as it is now. A
// stop or addresses added while the request ran stay: only the addresses
// of the request move, and a stopped plan takes nothing but the addresses
// the server accepted.
void record_outcome(Share& plan, const std::vector<std::string>& sent_to,
                    const std::expected<Json, server::ApiError>& outcome, std::uint64_t now);

// Automatic plans for eligible meetings without one; true when one was
// written. `meetings` are the finished meetings, newest first.
bool make_share_plans(const SharingHost& host, const std::vector<recordings::Recording>& meetings,
                      const OwnAddresses& own, std::uint64_t now);

// The worker's pass: plans, then every due plan once. True when it planned
// or tried a sending.
bool share_pass(const SharingHost& host, std::uint64_t now);

// Wipes the key of every plan whose link expired and that has nothing
// pending: no further sending can happen from this computer.
void expire_share_keys(const std::vector<recordings::Recording>& recordings, std::uint64_t now);

}  // namespace plappino::meetings
