#include "app/notices.h"

#include <atomic>
#include <string>

#include "app/bar.h"
#include "app/slots.h"
#include "app/use_original.h"

namespace plappino::app {
namespace {

// Raised by every notice: a timer hides the bar only while its notice is
// still the newest one, so an older timer never cuts a newer notice short.
std::atomic<std::uint64_t>& notice_sequence() {
  static auto& sequence = *new std::atomic<std::uint64_t>(0);
  return sequence;
}

void hide_notice_later(const AppHandle& app, std::string kind, std::uint64_t number, std::uint64_t sequence) {
  const auto delay = kind == "rewrite" ? kRewriteNoticeMs : kNoticeMs;
  app.tasks().after(delay, [app, kind = std::move(kind), number, sequence] {
    if (kind == "rewrite") drop_original(app, number);
    {
      auto state = app.core->state.lock();
      if (state->notice_on_bar == sequence) state->notice_on_bar = 0;
    }
    // Decided where the bar is drawn: a newer notice counted before this
    // runs is never hidden by it.
    change_bar_in_order(app, [&] {
      bool hide = false;
      {
        auto state = app.core->state.lock();
        hide = state->dictation_counter == number && state->phase == DictationPhase::idle;
      }
      if (hide && offer_shown_at().load() == 0 && notice_sequence().load() == sequence) hide_bar(app);
    });
  });
}

}  // namespace

void show_notice(const AppHandle& app, std::string_view kind, std::string_view text, std::uint64_t number) {
  const std::uint64_t sequence = notice_sequence().fetch_add(1) + 1;
  {
    auto state = app.core->state.lock();
    if (number == 0) number = state->dictation_counter;
    state->notice_on_bar = sequence;
  }
  // Drawn in order with the meeting's monitor, which redraws the meeting bar
  // only while no notice holds it: a redraw that found the bar free before
  // this notice lands before it, never after. A running meeting keeps its
  // pill, and with it its buttons, while the notice takes the place of its
  // label.
  change_bar_in_order(app, [&] {
    if (auto meeting = meeting_bar_state(app)) {
      meeting->label = std::string(text);
      update_bar(app, std::move(*meeting));
    } else {
      show_bar_text(app, kind, text);
    }
  });
  hide_notice_later(app, std::string(kind), number, sequence);
}

}  // namespace plappino::app
