#pragma once
// A meeting's sending plan for its minutes (`share.json` in the recording's
// folder), the one rule for reading an e-mail address, the share key, and
// the choice of recipients under the team's rule.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "recordings/meta.h"
#include "server/records.h"

namespace plappino::meetings {

inline constexpr std::string_view kShareFile = "share.json";
// No plan sends to more people than this.
inline constexpr std::size_t kMaxRecipients = 30;
// An automatic plan waits this long, so speakers can still be named.
inline constexpr std::uint64_t kAutoShareDelayMs = 600'000;

struct Share {
  std::string key{};  // base64url of 32 random bytes; empty while none is needed
  std::vector<std::string> pending{};
  std::uint64_t due = 0;
  bool auto_ = false;
  bool stopped = false;
  std::vector<std::string> sent{};
  std::optional<std::uint64_t> expires_at{};
  std::uint32_t attempts = 0;
  std::uint64_t next_try = 0;
  std::optional<std::string> error{};
  bool failed = false;
  bool operator==(const Share&) const = default;
};

std::string serialize_share(const Share& share);
// Every member may be missing; a wrong type or malformed text gives none.
std::optional<Share> parse_share(std::string_view text);

// None for a missing, unreadable or malformed file.
std::optional<Share> load_share(const std::filesystem::path& folder);
// Written whole as a private record; the failure is the system's text. The
// plan holds whom the person sent the minutes to and the key of what they
// got: a file that is there but cannot be read is never written over (the
// failure says why, `is_share_unreadable_text`), one that is no plan is
// kept aside first.
Result<void> save_share(const std::filesystem::path& folder, const Share& share);
// Whether `failure`, the text of a failed save, says the plan cannot be read.
bool is_share_unreadable_text(std::string_view failure);

// Every read-modify-write of a plan in this process happens under this lock,
// so a command's change and the sending step's answer never overwrite each
// other. Never held across a request to the server.
[[nodiscard]] std::unique_lock<std::mutex> lock_share_plans();

// The normalised address (trimmed, brackets and separators stripped, lower
// case), or none when `text` is not an address.
std::optional<std::string> parse_address(std::string_view text);

// A new key, or "Kein Zufall verfügbar.".
Result<std::string> new_share_key();
// The 32 bytes of a stored key; none for any other text.
std::optional<std::vector<std::uint8_t>> share_key_bytes(std::string_view key);

// The signed-in e-mail and the calendar's e-mail; they never get minutes.
struct OwnAddresses {
  std::vector<std::string> addresses;
  // Compared trimmed and ASCII-case-insensitively.
  bool contains(std::string_view address) const;
};

// Whether the team's rule lets `address` (normalised) receive minutes.
bool rule_admits(const server::Setting& rule, std::string_view address);

// The valid, distinct, admitted addresses of the meeting's event attendees,
// without own ones and without those the plan already sent to.
std::vector<std::string> share_recipients(const recordings::Meta& meta, const Share* plan,
                                          const server::Setting& rule, const OwnAddresses& own);

// Whether `list` holds exactly `item`.
bool holds(const std::vector<std::string>& list, std::string_view item);

// The delay before the next try after `attempts` failures in a row.
std::uint64_t retry_delay_ms(std::uint32_t attempts);

// Due for sending at `now`: not stopped or failed, something pending, a key,
// and both `due` and `nextTry` reached.
bool share_due(const Share& share, std::uint64_t now);

}  // namespace plappino::meetings
