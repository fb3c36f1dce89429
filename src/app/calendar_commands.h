#pragma once
// The calendar card's commands and the calendar's background poll, wired to
// the application: its server client, its store, its browser and its pages.
#include "app/app_handle.h"
#include "base/json.h"
#include "base/result.h"
#include "meetings/calendar_refresh.h"
#include "server/loopback.h"

namespace plappino::app {

meetings::CalendarAccess calendar_access(const Core& core);

Json calendar_state(const AppHandle& app);
// Waits up to `limits.total` for the person's browser.
Result<Json> calendar_connect(const AppHandle& app, server::CallbackLimits limits = {});
Json calendar_disconnect(const AppHandle& app);

// Started once by set-up; a changed connection reloads the main window.
void start_calendar_poll(const AppHandle& app);

}  // namespace plappino::app
