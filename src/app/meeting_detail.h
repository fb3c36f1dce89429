#pragma once
// The meeting detail of the main window (`get_meeting`): its list entry,
// the sending of its minutes, the minutes and transcript with the speakers'
// names, the speaker list, the Markdown export and the event's attendees.
#include <string_view>

#include "app/app_handle.h"
#include "base/json.h"
#include "base/result.h"

namespace plappino::app {

// "Gibt es nicht." for an unusable id, a missing folder or metadata.
Result<Json> get_meeting(const AppHandle& app, std::string_view id);

}  // namespace plappino::app
