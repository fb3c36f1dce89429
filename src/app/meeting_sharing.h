#pragma once
// The application's side of a meeting's minutes: rewriting them, the
// sending plan's commands and the worker's sending steps, and the meeting
// detail of the main window.
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "base/json.h"
#include "base/result.h"
#include "meetings/share_sending.h"
#include "recordings/worker.h"

namespace plappino::app {

meetings::SharingHost sharing_host(const AppHandle& app);

// The worker's minutes sending pass and the hourly expiry of share keys.
void add_sharing_steps(const AppHandle& app, recordings::WorkerSteps& steps);

Result<void> rewrite_protocol(const AppHandle& app, std::string_view id, const std::optional<std::string>& template_id);
Result<void> share_protocol_now(const AppHandle& app, std::string_view id);
Result<void> share_protocol_stop(std::string_view id);
Result<std::string> share_protocol_to(const AppHandle& app, std::string_view id, std::string_view addresses);

// The `share` member of the meeting's detail, with the team's rule at hand;
// a rule never fetched or ten minutes old is refreshed in the background.
Json meeting_share_status(const AppHandle& app, const recordings::Meta& meta, const std::filesystem::path& folder);

}  // namespace plappino::app
