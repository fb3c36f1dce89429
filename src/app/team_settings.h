#pragma once
// The team's rule for sending minutes, as the background worker and the
// meeting view need it: asked from the server at most every ten minutes,
// two minutes after a failed request, never while nobody is signed in.
#include <cstdint>
#include <optional>

#include "app/app_handle.h"
#include "server/records.h"

namespace plappino::app {

inline constexpr std::uint64_t kTeamSettingsMaxAgeMs = 600'000;
// A failed look-up is stored this much older than it is, so the next one
// comes after the rest of the ten minutes.
inline constexpr std::uint64_t kTeamSettingsFailureAgeMs = 480'000;

// The cached rule while it is fresh; else the server's, or the last known
// one when the request fails. Never fails.
std::optional<server::Setting> fetch_team_settings(const AppHandle& app, std::uint64_t now_ms);

// Starts a task that fetches the rule and tells the main window when it
// differs from `previous`, the rule the meeting view used.
void refresh_team_settings(const AppHandle& app, std::uint64_t now_ms, std::optional<server::Setting> previous);

}  // namespace plappino::app
