#pragma once
// The application's side of the maintenance services: the start functions
// set-up calls (crash-report pass, hang watchdog, update loop)
// and the bodies of the commands check_updates, whats_new, send_support and
// send_review.
#include <string>

#include "app/app_handle.h"
#include "base/result.h"
#include "maintenance/support_messages.h"
#include "maintenance/update_service.h"

namespace plappino::app {

// The program's one update service, made on first use.
maintenance::UpdateService& update_service(const AppHandle& app);

// Set-up's steps. The watchdog must be started on the main thread.
void start_update_loop(const AppHandle& app);
void start_crash_report_pass(const AppHandle& app);
void start_hang_watchdog(const AppHandle& app);

// show_main_window's rule before it shows the window.
void check_updates_before_showing(const AppHandle& app);

// Command check_updates and the tray item "updates": answers at once; the
// outcome shows as notices.
void check_updates(const AppHandle& app);
// Command whats_new: the answer JSON text ({"version","title"} or null).
// Blocks for the feed; run it on the blocking side.
std::string whats_new();
// Commands send_support and send_review; block for the server.
Result<std::string> send_support(const AppHandle& app, const maintenance::SupportForm& form);
Result<std::string> send_review(const AppHandle& app, const maintenance::ReviewForm& form);

// The event loop has ended: the watchdog's next ping fails and it ends
// instead of taking the quiet for a hang.
void note_event_loop_ended();

}  // namespace plappino::app
