/*
 * Connects the minutes and sharing functions in `meetings` to the application's core. sharing_host
 * bundles the server access, store, team rule, claims and wake they work with; the worker's pass
 * and the commands that send build their host from it. meeting_share_status instead answers at
 * once from the team rule at hand and leaves fetching to a refresh.
 */
#include "app/meeting_sharing.h"

#include <nlohmann/json.hpp>

#include "app/recordings_host.h"
#include "app/slots.h"
#include "app/team_archive.h"
#include "app/team_settings.h"
#include "base/clock.h"
#include "meetings/minutes_rewrite.h"
#include "meetings/share_commands.h"
#include "store/paths.h"

namespace plappino::app {

// Holds pointers into app.core, so it must not be used after the core is gone. The recordings
// folder is looked up once, when the host is built.
meetings::SharingHost sharing_host(const AppHandle& app) {
  return meetings::SharingHost{
      .api = &app.core->api,
      .install_store = &app.core->store,
      .recordings_folder = store::recordings_dir(),
      .team_rule = [app](std::uint64_t now) { return fetch_team_settings(app, now); },
      .claim = [core = app.core](std::string_view key) { return claim_recording(*core, key); },
      .release = [core = app.core](std::string_view key) { release_recording(*core, key); },
      .wake = [wake = app.core->wake] { wake->notify(); },
  };
}

void add_sharing_steps(const AppHandle& app, recordings::WorkerSteps& steps) {
  // Only empty steps are filled, so one set beforehand stays. The host is built once and kept for
  // all later passes.
  if (!steps.share)
    steps.share = [host = sharing_host(app)](std::uint64_t now) { return meetings::share_pass(host, now); };
  if (!steps.expire_share_keys) steps.expire_share_keys = [](std::uint64_t now, const auto& recordings) {
    meetings::expire_share_keys(recordings, now);
  };
}

Result<void> rewrite_protocol(const AppHandle& app, std::string_view id, const std::optional<std::string>& template_id) {
  return meetings::rewrite_protocol(*recordings_host(app), app_archive_store(*app.core), id, template_id);
}

Result<void> share_protocol_now(const AppHandle& app, std::string_view id) {
  // An unusable id returns its failure here, before the sharing code is called.
  return meetings::share_protocol_now(PLAPPINO_TRY(store::recording_dir(id)), sharing_host(app));
}

Result<void> share_protocol_stop(std::string_view id) {
  return meetings::share_protocol_stop(PLAPPINO_TRY(store::recording_dir(id)));
}

Result<std::string> share_protocol_to(const AppHandle& app, std::string_view id, std::string_view addresses) {
  return meetings::share_protocol_to(sharing_host(app), id, addresses, now_ms());
}

Json meeting_share_status(const AppHandle& app, const recordings::Meta& meta, const std::filesystem::path& folder) {
  const std::uint64_t now = now_ms();
  const auto known = team_setting().copy();
  // Empty when nothing was fetched yet and also when the fetched answer holds no setting; only the
  // first forces a refresh by itself.
  const std::optional<server::Setting> rule = known ? known->setting : std::nullopt;
  // The smaller of the two times is taken off because the values are unsigned: fetched at 5000
  // with the clock set back to 4000 gives an age of 0, not a huge number. This answer still uses
  // the old rule.
  if (!known || now - std::min(now, known->at_ms) >= kTeamSettingsMaxAgeMs) refresh_team_settings(app, now, rule);
  // Addresses that cannot be read count as none, so the detail is still shown.
  const auto own = meetings::own_addresses(app.core->store).value_or(meetings::OwnAddresses{});
  return meetings::share_status(meta, folder, rule, own, now);
}

}  // namespace plappino::app
