#pragma once
// The person's commands on a meeting's sending plan: send a waiting plan at
// once, stop it, send to typed addresses; and the plan's status as the
// meeting's detail shows it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "meetings/share_sending.h"
#include "recordings/meta.h"
#include "server/records.h"

namespace plappino::meetings {

// Both answer "Gibt es nicht." without a readable plan, or the write's text.
Result<void> share_protocol_now(const std::filesystem::path& folder, const SharingHost& host);
Result<void> share_protocol_stop(const std::filesystem::path& folder);

// `addresses` as typed: separated by white space, "," or ";". Answers the
// sentence for the person.
Result<std::string> share_protocol_to(const SharingHost& host, std::string_view id, std::string_view addresses,
                                      std::uint64_t now);

// "1 Teilnehmer", "3 Teilnehmer".
std::string participants(std::size_t count);

// The `share` member of a meeting's detail: `text`, `due`, `expiresAt`,
// `waiting`, `canSend`, `sent`, `suggestions`. `rule` is the team's rule at
// hand; `own` the own addresses (empty while nobody is signed in).
Json share_status(const recordings::Meta& meta, const std::filesystem::path& folder,
                  const std::optional<server::Setting>& rule, const OwnAddresses& own, std::uint64_t now);

}  // namespace plappino::meetings
