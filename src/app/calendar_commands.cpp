/*
 * Adapts the calendar functions in `meetings` to an app handle, taking the client and store they
 * need from `app.core`. The callbacks hold their own copy of `app.shell` instead of a reference to
 * the handle, which may be gone by the time they run.
 */
#include "app/calendar_commands.h"

#include <nlohmann/json.hpp>

#include "app/sign_in.h"
#include "meetings/calendar_connection.h"
#include "meetings/calendar_status.h"

namespace plappino::app {

// The result holds bare pointers into `core`, so the core must outlive whatever keeps it.
meetings::CalendarAccess calendar_access(const Core& core) { return {.api = &core.api, .store = &core.store}; }

Json calendar_state(const AppHandle& app) {
  return meetings::write_calendar_state(meetings::calendar_status(app.core->store));
}

Result<Json> calendar_connect(const AppHandle& app, server::CallbackLimits limits) {
  const meetings::ConnectHooks hooks{
      .open_url = [shell = app.shell](const std::string& url) { return shell->open_url(url).has_value(); },
      .brand_css = brand_css(),
      .limits = limits};
  return meetings::calendar_connect(calendar_access(*app.core), hooks);
}

Json calendar_disconnect(const AppHandle& app) { return meetings::calendar_disconnect(calendar_access(*app.core)); }

void start_calendar_poll(const AppHandle& app) {
  meetings::poll_calendar(app.tasks(), calendar_access(*app.core),
                          [shell = app.shell] { (void)shell->emit_to(shell::kMainWindow, "changed"); });
}

}  // namespace plappino::app
