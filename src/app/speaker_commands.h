#pragma once
// The meeting view's speaker naming, with the application's archive and
// background worker.
#include <string_view>

#include "app/app_handle.h"
#include "base/result.h"

namespace plappino::app {

// Names a speaker of a meeting; an uploaded meeting is marked for another
// upload to the team archive and the worker is woken for it.
Result<void> rename_speaker(const AppHandle& app, std::string_view id, std::string_view label, std::string_view name);

}  // namespace plappino::app
