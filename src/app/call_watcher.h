#pragma once
// The call watcher: every 3 s it looks which call application uses the
// microphone. A call that lasts 6 s while nothing else goes on is offered
// for recording; when it goes away the offer is withdrawn; during a
// meeting, a call not seen for 20 s sets the call-over flag for the
// meeting bar. Also the failure test hook for the hang watchdog.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"

namespace plappino::app {

// Fires at rest too: the call offer must come while the call is young, and
// nothing announces that a program started to use the microphone, so the
// sound system is asked.
inline constexpr std::chrono::milliseconds kCallCheckPeriod{3000};

enum class CallSituation { idle, busy, meeting };

// What the watcher remembers between checks; instants on the uptime clock (ms).
struct CallMemory {
  std::optional<std::uint64_t> last_seen;
  std::optional<std::uint64_t> call_start;
  std::string call_app;
  bool offered = false;
  bool seen_in_meeting = false;
  bool call_over_shown = false;
  bool operator==(const CallMemory&) const = default;
};

struct CallActions {
  bool offer = false;     // start the call offer for `call_app`
  bool withdraw = false;  // take the offer off the bar
  std::optional<bool> call_over;  // set or clear the meeting's call-over flag
};

// One check: `found` is the call application using the microphone now.
CallActions call_watch_step(CallMemory& memory, CallSituation situation, bool detect_meetings,
                            const std::optional<std::string>& found, std::uint64_t now_ms);

// Starts the watcher; it checks every 3 s for the rest of the run.
void start_call_watcher(const AppHandle& app);

inline constexpr std::chrono::milliseconds kTestHookDelay{3000};
inline constexpr std::chrono::milliseconds kTestHangMs{12000};

// With "hang": 3 s after the start the main thread is blocked for `hang`
// (12 s for the hang watchdog); any other value does nothing.
void start_failure_test_hook(const AppHandle& app, std::string value, std::chrono::milliseconds hang = kTestHangMs);

}  // namespace plappino::app
