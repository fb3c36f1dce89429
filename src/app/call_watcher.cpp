/*
 * Checks for a call on a repeating timer and turns what it finds into actions. `check` takes a
 * snapshot of the state under the lock and asks the sound system, `call_watch_step` decides from
 * that and the memory alone, and `apply` carries the decision out. The step touches no globals or
 * clock, so it can be driven with made-up times.
 */
#include "app/call_watcher.h"

#include <memory>
#include <thread>

#include "app/bar.h"
#include "app/call_offer.h"
#include "app/slots.h"
#include "audio/input_probes.h"
#include "base/clock.h"
#include "maintenance/test_failure.h"

namespace plappino::app {
namespace {

constexpr std::uint64_t kForgetMs = 90'000;
constexpr std::uint64_t kActiveMs = 8'000;
constexpr std::uint64_t kOfferAfterMs = 6'000;
constexpr std::uint64_t kCallOverMs = 20'000;

// Gives 0 when `then` is later than `now`, where the unsigned subtraction would wrap to a huge
// age.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

void apply(const AppHandle& app, const CallActions& actions, const std::string& call_app) {
  if (actions.call_over) app.core->state.lock()->call_over = *actions.call_over;
  if (actions.withdraw) {
    std::uint64_t shown = offer_shown_at().load();
    // The exchange succeeds only if the time is still the one just read, so an offer shown in
    // between keeps its bar.
    if (shown != 0 && offer_shown_at().compare_exchange_strong(shown, 0)) hide_bar(app);
  }
  if (actions.offer) start_call_offer(app, call_app);
}

void check(const AppHandle& app, const std::shared_ptr<CallMemory>& memory) {
  CallSituation situation = CallSituation::idle;
  bool detect = false;
  {
    // This block ends the lock before the sound system is asked and before `apply` takes the lock
    // again.
    auto state = app.core->state.lock();
    if (state->meeting)
      situation = CallSituation::meeting;
    else if (state->phase != DictationPhase::idle || state->original)
      situation = CallSituation::busy;
    // Defaults standing in for settings that cannot be read watch for no
    // call the person may have chosen not to have watched.
    detect = state->settings.detect_meetings && !state->settings_stand_in;
  }
  const std::uint64_t now = uptime_ms();
  const auto found = detect ? audio::find_call_app() : std::nullopt;
  const auto actions = call_watch_step(*memory, situation, detect, found, now);
  apply(app, actions, memory->call_app);
}

// The next timer is set only after the check has run, so checks never overlap and the memory needs
// no lock.
void schedule_check(const AppHandle& app, std::shared_ptr<CallMemory> memory) {
  app.tasks().after(kCallCheckPeriod, [app, memory = std::move(memory)]() mutable {
    app.tasks().post_blocking("call-watcher", [app, memory = std::move(memory)]() mutable {
      check(app, memory);
      schedule_check(app, std::move(memory));
    });
  });
}

}  // namespace

CallActions call_watch_step(CallMemory& memory, CallSituation situation, bool detect_meetings,
                            const std::optional<std::string>& found, std::uint64_t now_ms) {
  CallActions actions;
  if (!detect_meetings) {
    memory = CallMemory{};
    return actions;
  }
  if (found) {
    // A gap under 90 s keeps the old start, so a call that drops out briefly needn't last 6 s
    // anew. This runs in every situation, so time spent busy counts too.
    if (!memory.last_seen || since(now_ms, *memory.last_seen) >= kForgetMs) memory.call_start = now_ms;
    memory.last_seen = now_ms;
    memory.call_app = *found;
  } else if (memory.last_seen && since(now_ms, *memory.last_seen) >= kForgetMs) {
    memory.last_seen.reset();
    memory.call_start.reset();
  }
  const bool active = memory.last_seen && since(now_ms, *memory.last_seen) < kActiveMs;

  switch (situation) {
    case CallSituation::meeting:
      // Cleared here but not while busy: a call still running after a meeting is offered again,
      // one already offered before a dictation is not.
      memory.offered = false;
      if (found) {
        // Without this a call that ended before the meeting would raise the flag.
        memory.seen_in_meeting = true;
        if (memory.call_over_shown) {
          actions.call_over = false;
          memory.call_over_shown = false;
        }
      } else if (memory.last_seen && memory.seen_in_meeting && !memory.call_over_shown &&
                 since(now_ms, *memory.last_seen) >= kCallOverMs) {
        actions.call_over = true;
        memory.call_over_shown = true;
      }
      break;
    case CallSituation::busy:
      memory.seen_in_meeting = false;
      memory.call_over_shown = false;
      break;
    case CallSituation::idle:
      memory.seen_in_meeting = false;
      memory.call_over_shown = false;
      // Brief misses don't withdraw: at 3 s checks the ages are 3, 6 and 9 s, and only the last
      // passes the 8 s limit.
      if (!active && memory.offered) {
        actions.withdraw = true;
        memory.offered = false;
      } else if (found && !memory.offered && memory.call_start &&
                 since(now_ms, *memory.call_start) >= kOfferAfterMs) {
        actions.offer = true;
        memory.offered = true;
      }
      break;
  }
  return actions;
}

void start_call_watcher(const AppHandle& app) { schedule_check(app, std::make_shared<CallMemory>()); }

void start_failure_test_hook(const AppHandle& app, std::string value, std::chrono::milliseconds hang) {
  if (value != "hang") return;
  app.tasks().after(kTestHookDelay, [app, hang] {
    app.shell->run_on_main([hang] { maintenance::hang_main_thread_for_test(hang); });
  });
}

}  // namespace plappino::app
