/*
 * Builds the one JSON object from which the pages draw the program's state. get_state checks the
 * settings file first, then collects what has to fit together under the state lock, and puts the
 * object together after releasing it. The helpers above it turn stored records into JSON. A
 * missing value mostly becomes null, so its key is still there for the pages to read.
 */
#include "app/view_state.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "app/account.h"
#include "app/desktop_notices.h"
#include "app/shortcut.h"
#include "app/slots.h"
#include "app/stored_settings.h"
#include "audio/segment_index.h"
#include "base/version.h"
#include "platform/accessibility.h"
#include "recordings/recordings_store.h"
#include "server/api_client.h"
#include "server/swiss.h"
#include "store/history.h"
#include "store/install.h"
#include "store/paths.h"
#include "store/review_stats.h"
#include "store/team_snippets.h"

namespace plappino::app {
namespace {

Json snippets_view(const std::vector<store::Snippet>& snippets) {
  // Starts as an array, so that no snippets give [] and not null.
  Json list = Json::array();
  for (const auto& snippet : snippets) list.push_back({{"cue", snippet.cue}, {"text", snippet.text}});
  return list;
}

Json history_view(const std::vector<store::Entry>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) {
    Json item = {{"at", entry.at}, {"text", entry.text}};
    // The key is left out, not set to null, when the entry has no other wording.
    if (entry.original) item["original"] = *entry.original;
    list.push_back(std::move(item));
  }
  return list;
}

// A recording without a stored state counts as pending; meetings are left out whatever their
// state.
bool waits_for_the_server(const recordings::Meta& meta) {
  return meta.kind != recordings::RecordingKind::meeting &&
         (!meta.state || meta.state == recordings::RecordingState::pending);
}

Json pending_view() {
  Json list = Json::array();
  for (const auto& recording : recordings::list_recordings(store::recordings_dir())) {
    if (!waits_for_the_server(recording.meta)) continue;
    // The length is the sum over the recording's segments: 12.5 and 7.5 seconds give 20, and a
    // folder without segments gives 0.
    double seconds = 0;
    for (const auto& segment : audio::read_segments(recording.folder)) seconds += segment.seconds;
    list.push_back({{"id", recording.meta.id},
                    {"createdAt", recording.meta.created_at},
                    {"seconds", seconds},
                    {"error", recording.meta.error ? Json(*recording.meta.error) : Json(nullptr)},
                    {"failed", recording.meta.failed}});
  }
  return list;
}

Json quota_view(const server::MeState& me) {
  Json review = nullptr;
  // Two different absences: `review` is null when the server sent none, and an object whose `url`
  // is null when it sent one without an address.
  if (me.review) review = {{"url", me.review->url ? Json(*me.review->url) : Json(nullptr)}};
  return {{"usedSeconds", me.quota.used_seconds},
          {"limitSeconds", me.quota.limit_seconds ? Json(*me.quota.limit_seconds) : Json(nullptr)},
          {"review", std::move(review)}};
}

Json review_view(const store::ReviewStats& stats) {
  return {{"firstOkAt", stats.first_ok_at},
          {"ok", stats.ok},
          {"lastErrorAt", stats.last_error_at},
          {"lastOk", stats.last_ok}};
}

Json swiss_view(const Core& core) {
  const bool region = server::detect_swiss_region();
  const std::string base = server::api_base();
  const auto install = store::read_install_file(core.store.files, core.store.name);
  // The offer counts only for the server it was stored with; after a change of server it no longer
  // applies.
  const bool offered = install && install->swiss_offered && install->server == base;
  // `available` is reported on its own and does not affect `shown`: an offer outside the region
  // gives offered true and shown false.
  const bool available = store::stored_swiss_server(core.store, base).has_value();
  return {{"region", region}, {"offered", offered}, {"available", available}, {"shown", offered && region},
          {"only", false}};
}

}  // namespace

Json get_state(const AppHandle& app) {
  // On another thread this step is skipped and the key names stay as they were.
  if (app.shell->is_main_thread()) refresh_key_names(*app.shell);
  const auto data_dir = store::data_dir();
  const auto settings_file = check_settings_file(app);
  const Json settings_problem =
      settings_file.unreadable ? Json(settings_problem_text(app, *settings_file.unreadable)) : Json(nullptr);

  // Declared outside the block so that the values outlive the lock; the JSON is then composed
  // without holding it.
  Json pending, history, history_problem, swiss, review, team_snippets, desktop_notices;
  store::Settings settings;
  std::optional<std::uint64_t> meeting_started;
  std::shared_ptr<const AccountAnswer> account;
  bool may_paste = false;
  bool autostart = false;
  std::string label;
  std::optional<std::string> problem;
  bool no_shortcut_service = false;
  {
    // One consistent moment of settings, meeting and account.
    auto state = app.core->state.lock();
    // The recordings are listed from disk while the lock is held, so the list belongs to the same
    // moment as the settings and the meeting.
    pending = pending_view();
    settings = state->settings;
    // A history.json that is there but cannot be read lists nothing; the
    // page says why instead of "nothing dictated yet".
    const auto stored = store::read_history_or_why(data_dir);
    // An unreadable history becomes an empty list here, and its reason goes into history_problem.
    history = history_view(stored.value_or(std::vector<store::Entry>{}));
    history_problem = stored ? Json(nullptr) : Json(stored.error());
    if (state->meeting) meeting_started = state->meeting->started_at_ms;
    // Shares ownership of the answer, so it stays valid below even if the state receives a newer
    // one after the lock ends.
    account = state->account;
    may_paste = platform::ax_is_process_trusted();
    // When the desktop cannot say whether autostart is on, it is shown as off.
    autostart = app.shell->autostart_enabled().value_or(false);
    label = hotkey_label(settings.hotkey);
    problem = hotkey_problem().copy();
    no_shortcut_service = state->no_shortcut_service;
    swiss = swiss_view(*app.core);
    review = review_view(store::load_review_stats(data_dir));
    team_snippets = snippets_view(store::load_team_snippets(data_dir));
    desktop_notices = desktop_notices_view(state->desktop_limits);
  }

  Json settings_json = store::settings_to_json(settings);
  Json view = Json::object();
  view["settings"] = std::move(settings_json);
  view["settingsProblem"] = settings_problem;
  view["history"] = std::move(history);
  view["historyProblem"] = std::move(history_problem);
  view["pending"] = std::move(pending);
  view["meetingStarted"] = meeting_started ? Json(*meeting_started) : Json(nullptr);
  view["archivePath"] = store::recordings_dir().string();
  // The quota and its line come from the same answer, so they agree; both are null while there is
  // no account answer.
  view["quota"] = account ? quota_view(account->me) : Json(nullptr);
  view["quotaLine"] = account ? Json(quota_line(account->me.quota)) : Json(nullptr);
  view["mayPaste"] = may_paste;
  view["autostart"] = autostart;
  view["hotkeyLabel"] = label;
  view["hotkeyProblem"] = problem ? Json(*problem) : Json(nullptr);
  view["hotkeyImpossible"] = no_shortcut_service;
  // A freshly made Settings holds the built-in shortcut, whatever the person has chosen.
  view["defaultHotkey"] = store::Settings{}.hotkey;
  // The pages name keys and offer what this desktop has, not a Mac.
  view["isMac"] = false;
  view["version"] = std::string(kAppVersion);
  view["swiss"] = std::move(swiss);
  view["review"] = std::move(review);
  view["teamSnippets"] = std::move(team_snippets);
  view["whiteLabel"] = false;
  view["desktopNotices"] = std::move(desktop_notices);
  return view;
}

}  // namespace plappino::app
