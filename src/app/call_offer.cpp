/*
 * Puts a call offer on the bar from a blocking task. The calendar refresh comes first because it
 * may wait for seconds, and a meeting or dictation can begin, or the call end, in that time; the
 * checks after it therefore decide.
 */
#include "app/call_offer.h"

#include "app/bar.h"
#include "app/calendar_commands.h"
#include "app/slots.h"
#include "audio/input_probes.h"
#include "base/clock.h"
#include "base/unicode.h"
#include "meetings/calendar_cache.h"

namespace plappino::app {
namespace {

constexpr std::size_t kTitleChars = 40;

// A meeting, a dictation under way or an original wording on offer.
bool moment_taken(Core& core) {
  // The lock is held until the return, so the three fields belong to one moment.
  auto state = core.state.lock();
  return state->meeting || state->phase != DictationPhase::idle || state->original;
}

}  // namespace

std::optional<std::string> offered_title(std::string_view title) {
  const std::string trimmed = trim_unicode(title);
  if (trimmed.empty()) return std::nullopt;
  if (char_count(trimmed) <= kTitleChars) return trimmed;
  // A 41-character title becomes 39 characters plus the ellipsis, 40 in all; the second trim drops
  // a blank left at the cut.
  return trim_unicode(take_chars(trimmed, kTitleChars - 1)) + "…";
}

void offer_call_recording(const AppHandle& app, std::string app_name, std::chrono::milliseconds calendar_wait) {
  meetings::refresh_events_if_stale(calendar_access(*app.core), now_ms(), calendar_wait);
  if (moment_taken(*app.core)) return;
  if (!audio::find_call_app() || meeting_running(*app.core)) return;

  const std::uint64_t now = now_ms();
  const auto event = meetings::current_event(now);
  call_offer().set(CallOffer{std::move(app_name), event ? offered_title(event->title) : std::nullopt});
  update_bar(app, meeting_offer_text(false));
  // A non-zero time marks the offer as shown, and the watcher withdraws only then.
  offer_shown_at().store(now_ms());
}

void start_call_offer(const AppHandle& app, std::string app_name) {
  app.tasks().post_blocking("call-offer", [app, name = std::move(app_name)]() mutable {
    offer_call_recording(app, std::move(name));
  });
}

}  // namespace plappino::app
