/*
 * Keeps the team's settings in a cached slot and asks the server only when the entry is too old. A
 * refresh runs in the background and tells the main window only when the result differs from what
 * the caller had.
 */
#include <nlohmann/json.hpp>

#include "app/team_settings.h"

#include "app/account.h"
#include "app/slots.h"
#include "server/account.h"
#include "store/install.h"

namespace plappino::app {
namespace {

// A clock set back gives age 0 instead of wrapping round to a huge one.
std::uint64_t age(std::uint64_t now_ms, std::uint64_t at_ms) { return now_ms > at_ms ? now_ms - at_ms : 0; }

}  // namespace

std::optional<server::Setting> fetch_team_settings(const AppHandle& app, std::uint64_t now_ms) {
  if (const auto cached = team_setting().copy(); cached && age(now_ms, cached->at_ms) < kTeamSettingsMaxAgeMs)
    return cached->setting;

  const auto install = store::load_install(app.core->store);
  if (!install || !install->email) {
    set_team(nullptr, now_ms);
    return std::nullopt;
  }

  const auto answer = server::get_account(app.core->api, app.core->store);
  if (answer) {
    const Json* team = nullptr;
    if (answer->is_object())
      if (auto it = answer->find("team"); it != answer->end()) team = &*it;
    set_team(team, now_ms);
    return team ? server::read_team_settings(*team) : std::nullopt;
  }

  // Locked only after the request, so nobody waits on the network for the slot. The known setting
  // survives the failure, dated back by `kTeamSettingsFailureAgeMs` so that it expires sooner than
  // a fresh answer.
  auto slot = team_setting().lock();
  std::optional<server::Setting> known = *slot ? (*slot)->setting : std::nullopt;
  *slot = TeamSetting{now_ms > kTeamSettingsFailureAgeMs ? now_ms - kTeamSettingsFailureAgeMs : 0, known};
  return known;
}

void refresh_team_settings(const AppHandle& app, std::uint64_t now_ms, std::optional<server::Setting> previous) {
  app.tasks().post_blocking("team-settings", [app, now_ms, previous = std::move(previous)] {
    // Setting's equality compares `to` and `domain` byte for byte, absent
    // domains alike.
    if (fetch_team_settings(app, now_ms) != previous) (void)app.shell->emit_to(shell::kMainWindow, "changed");
  });
}

}  // namespace plappino::app
