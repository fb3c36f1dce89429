#pragma once
// The person's account as the server last told it: the month's minutes,
// which make waiting recordings due again once they are available, the
// tray's minutes line, and the team's rules for minutes (two slots).
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "base/json.h"
#include "server/me.h"
#include "server/records.h"

namespace plappino::app {

// The answer of /v1/me, or only the minutes of another answer (a
// dictation's), which then update just the minutes of the stored answer.
struct AccountAnswer {
  server::MeState me;
  bool minutes_only = false;
};

// The minutes are used up: a limit and at least as much used.
bool minutes_used_up(const server::Quota& quota);

// "Noch <m> von <n> Minuten diesen Monat", or "Unbegrenzt diktieren".
// Negative or non-finite numbers count as 0.
std::string quota_line(const server::Quota& quota);

// Stores a new answer, makes the recordings that waited for minutes due
// when minutes are available again (waking the background worker once),
// relabels the tray's minutes line and tells the main window. Without an
// answer only the main window is told.
void apply_quota(const AppHandle& app, std::optional<AccountAnswer> answer);
// The quota callback of uploads: the minutes of an answer.
void apply_minutes(const AppHandle& app, const server::Quota& quota);

// The quota callback of the file-dictation command line: the minutes line
// on standard error, since standard output carries only the result.
void print_quota_line(const server::Quota& quota);

// Fetches the account in the background and applies it; a failure changes
// nothing.
void refresh_account(const AppHandle& app);

// Keeps the team's rule for sending minutes (with the time of the answer)
// and its minutes template; no team clears both.
void set_team(const Json* team, std::uint64_t at_ms);

}  // namespace plappino::app
