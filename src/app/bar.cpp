#include "app/bar.h"

#include <cmath>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "app/bar_place.h"
#include "app/locked.h"
#include "app/shortcut.h"
#include "app/slots.h"
#include "app/use_original.h"
#include "audio/capture.h"
#include "base/clock.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "platform/screen_capture.h"

namespace plappino::app {
namespace {

using shell::kOverlayWindow;

constexpr std::string_view kOriginalAction = "Original";
constexpr std::chrono::milliseconds kBarChangeWait{5000};

// The "Original" button names the use-original shortcut when there is one.
std::string original_action(const AppHandle& app) {
  std::optional<shell::Shortcut> shortcut;
  {
    auto state = app.core->state.lock();
    if (state->original && state->original->shortcut)
      shortcut = state->original->shortcut;
    else if (state->registered_shortcut)
      shortcut = use_original_shortcut(*state->registered_shortcut);
  }
  if (!shortcut) return std::string(kOriginalAction);
  const std::string text = std::string(kOriginalAction) + "  " + shortcut_label(*shortcut);
  return trim_unicode(text);
}

// Where a part the page measured (in its own pixels) lies in the window.
shell::LogicalRect in_window_points(const shell::LogicalRect& part, double zoom) {
  return {part.x * zoom, part.y * zoom, part.width * zoom, part.height * zoom};
}

bool offers_nothing_to_click(const BarState& state) {
  return !state.action && !state.formulate && !state.controls && !state.allow && !state.offer;
}

// A hidden bar shows once its page has measured the new state and the
// window has taken that size, not at the size of the state it showed last:
// it would show a cut pill for a moment, and a compositor may go on taking
// its clicks only within the size it was shown with. A page that does not
// report in time does not keep it hidden.
constexpr std::chrono::milliseconds kShowWithoutReport{1000};

// Each state goes to the page with a number, and the page names the state
// it measured in each report. A showing begins with a state of another kind
// or with the first state a hidden bar is sent: a report of a state sent
// before neither shapes the window nor shows it. A report of an earlier
// state of the same showing does: a page that reports more slowly than the
// states come (a running meeting's each second) would otherwise never be
// taken.
struct BarPage {
  std::uint64_t sent = 0;     // the number of the last state sent
  std::uint64_t showing = 0;  // the number of this showing's first state
  BarState last;              // the last state sent
  // The number of the state a hidden bar began to wait with; 0: none. The
  // states sent while it waits leave its time as it is.
  std::uint64_t waiting = 0;
  // Shown without a report, at the size of the state before; no report of
  // this showing has come since. Only a report ends it.
  bool unmeasured = false;
  bool shown_anew = false;  // this showing was shown anew once already
  // Where the window shows a pill until its page reports: from the corner
  // the page lays every pill at to the window's right and bottom edges, in
  // window points, as the last report sized the window. A pill larger than
  // the last one is drawn up to those edges.
  std::optional<shell::LogicalRect> pill_room;
  TimerHandle fallback;
  std::weak_ptr<shell::Window> window;  // the window whose page this is
};

Locked<BarPage>& bar_page() {
  static auto& slot = *new Locked<BarPage>();
  return slot;
}

// What the program knows of a page belongs to the window it was sent to: a
// new window has a new page, which has measured nothing and waits for
// nothing.
void follow_window(BarPage& page, const std::shared_ptr<shell::Window>& window) {
  if (page.window.lock() == window) return;
  page.fallback.cancel();
  const std::uint64_t sent = page.sent;  // numbers never repeat
  page = BarPage{};
  page.sent = sent;
  page.window = window;
}

// Whether the bar waited for a report; it waits no more.
bool end_waiting() {
  auto page = bar_page().lock();
  if (page->waiting == 0) return false;
  page->waiting = 0;
  page->fallback.cancel();
  return true;
}

void show_in_front(const AppHandle& app, const std::shared_ptr<shell::Window>& window) {
  (void)window->show();
  app.shell->run_on_main([window] { (void)window->order_front_regardless(); });
}

// A page that does not report in time does not keep the bar hidden: it
// shows at the size of the state before. Until the page reports where the
// new state's buttons are, the last state's would take its clicks: all the
// window can show of a pill takes them then, so that a button the person
// sees takes the click, also one cut off at the window's edge. On the main
// thread, late rather than never; a bar hidden or waiting anew meanwhile is
// left alone.
void show_without_report(const AppHandle& app, const std::shared_ptr<shell::Window>& window, std::uint64_t began) {
  std::optional<shell::LogicalRect> takes_clicks;
  {
    auto page = bar_page().lock();
    if (page->waiting != began) return;
    page->waiting = 0;
    page->unmeasured = true;
    if (!offers_nothing_to_click(page->last)) takes_clicks = page->pill_room;
  }
  if (takes_clicks) (void)window->set_input_region({*takes_clicks});
  show_in_front(app, window);
}

// Sends the state to the page under the next number; a hidden bar then
// waits for the page's report of it. Numbered and sent under one lock, so
// that the page gets the states in the order of their numbers.
void send_to_page(const AppHandle& app, const std::shared_ptr<shell::Window>& window, const BarState& state,
                  bool shown, bool new_showing) {
  auto page = bar_page().lock();
  const std::uint64_t number = ++page->sent;
  page->last = state;
  if (new_showing) page->showing = number;
  if (!shown && page->waiting == 0) {
    page->unmeasured = false;
    page->waiting = number;
    page->fallback = app.tasks().after(kShowWithoutReport, [app, window, number] {
      app.shell->run_on_main([app, window, number] { show_without_report(app, window, number); });
    });
  }
  Json payload = bar_state_json(state);
  payload["number"] = number;
  (void)app.shell->emit_to(kOverlayWindow, "overlay", payload);
}

}  // namespace

Json bar_state_json(const BarState& state) {
  Json json = Json::object();
  json["kind"] = state.kind;
  json["label"] = state.label;
  json["startedAt"] = state.started_at;
  json["action"] = state.action ? Json(*state.action) : Json();
  json["formulate"] = state.formulate ? Json(*state.formulate) : Json();
  json["controls"] = state.controls;
  json["paused"] = state.paused;
  json["allow"] = state.allow;
  json["offer"] = state.offer;
  json["id"] = state.id;
  return json;
}

std::uint64_t started_at_for(std::uint64_t now, double seconds) {
  const auto recorded_ms = saturating_cast<std::uint64_t>(seconds * 1000.0);
  return now > recorded_ms ? now - recorded_ms : 0;
}

void update_bar(const AppHandle& app, BarState state) {
  const auto window = app.shell->window(kOverlayWindow);
  if (!window) return;
  if (state.kind == "rewrite") state.action = original_action(app);
  // The page reports the new state's buttons once it has drawn them; until
  // then the last state's would still take clicks.
  if (offers_nothing_to_click(state)) (void)window->set_input_region({});
  if (state.kind != "offer") offer_shown_at().store(0);
  bool shown = window->is_visible().value_or(true);
  // A shown bar that takes another kind of state shows anew once the page
  // has measured it, as from hidden: mutter goes on handing a shown
  // XWayland window's clicks out only within the size it showed with.
  bool other_kind = false;
  bool new_showing = false;
  {
    auto page = bar_page().lock();
    follow_window(*page, window);
    other_kind = page->last.kind != state.kind;
    // A showing begins here, not while a hidden bar waits for its report.
    new_showing = other_kind || (!shown && page->waiting == 0);
    if (new_showing) page->shown_anew = false;
  }
  if (shown && other_kind) {
    (void)window->hide();
    shown = false;
  }
  send_to_page(app, window, state, shown, new_showing);
  place_bar(app, *window, state.kind == "offer");
  if (shown) show_in_front(app, window);
}

void change_bar_in_order(const AppHandle& app, const std::function<void()>& change) {
  if (app.shell->is_main_thread()) {
    change();
    return;
  }
  // A main thread that does not get to it in time is busy for longer than
  // a bar state matters: the change is dropped, never run late.
  (void)app.shell->run_on_main_wait(change, kBarChangeWait);
}

void show_bar_text(const AppHandle& app, std::string_view kind, std::string_view text) {
  BarState state;
  state.kind = std::string(kind);
  state.label = std::string(text);
  update_bar(app, std::move(state));
}

void hide_bar(const AppHandle& app) {
  if (auto meeting = meeting_bar_state(app)) {
    update_bar(app, std::move(*meeting));
    return;
  }
  offer_shown_at().store(0);
  end_waiting();
  // A report still coming for the hidden state shows nothing.
  bar_page().lock()->unmeasured = false;
  if (auto window = app.shell->window(kOverlayWindow)) (void)window->hide();
}

std::optional<BarState> meeting_bar_state(const AppHandle& app) {
  audio::CaptureStatus status;
  bool paused = false;
  bool call_over = false;
  std::string id;
  {
    auto state = app.core->state.lock();
    if (!state->meeting) return std::nullopt;
    const auto& capture = state->meeting->capture;
    if (capture) {
      status = audio::capture_status(*capture);
      paused = capture->pause && capture->pause->load();
    }
    id = state->meeting->folder.filename().string();
    call_over = state->call_over;
  }
  const bool missing = status.system_missing && !platform::screen_capture_preflight();

  BarState bar;
  bar.kind = "meeting";
  if (paused) {
    bar.label = status.slept ? "Pausiert, der Computer hat geschlafen" : "Pausiert";
  } else if (status.warning) {
    bar.label = *status.warning;
    bar.allow = status.system_missing && missing;
  } else if (call_over) {
    bar.label = "Call vorbei? Dann hier beenden";
    bar.allow = status.system_missing && missing;
  } else if (status.system_missing) {
    bar.label = "Ton vom Computer fehlt";
    bar.allow = missing;
  } else {
    bar.label = "Meeting läuft";
  }
  bar.started_at = started_at_for(now_ms(), status.seconds);
  bar.controls = true;
  bar.paused = paused;
  bar.id = std::move(id);
  return bar;
}

void show_meeting_bar(const AppHandle& app) {
  if (auto meeting = meeting_bar_state(app)) update_bar(app, std::move(*meeting));
}

BarState meeting_offer_text(bool copied) {
  BarState bar;
  bar.kind = "offer";
  bar.offer = true;
  if (copied) {
    bar.label = "Kopiert. In den Chat einfügen, dann aufnehmen.";
    return bar;
  }
  const CallOffer offer = call_offer().copy();
  if (offer.event_title && !trim_unicode(*offer.event_title).empty()) {
    bar.label = "„" + *offer.event_title + "“ läuft. Aufnehmen? Sag vorher Bescheid.";
  } else {
    const std::string place = offer.app_name == "Browser" ? "im Browser" : "in " + offer.app_name;
    bar.label = "Call " + place + " erkannt. Aufnehmen? Sag vorher Bescheid.";
  }
  return bar;
}

void take_bar_layout(const AppHandle& app, std::uint64_t state, std::vector<shell::LogicalRect> buttons,
                     shell::RoundedRect pill) {
  const auto window = app.shell->window(kOverlayWindow);
  if (!window) return;
  {
    auto page = bar_page().lock();
    if (state < page->showing || state > page->sent) return;
  }
  double zoom = window->page_zoom().value_or(1.0);
  if (!(zoom > 0) || !std::isfinite(zoom)) zoom = 1.0;
  for (auto& button : buttons) button = in_window_points(button, zoom);
  const shell::LogicalRect drawn = in_window_points(pill.rect, zoom);
  (void)window->set_input_region(std::move(buttons));
  (void)window->set_drawn_shape(shell::RoundedRect{drawn, pill.radius * zoom});
  fit_bar_to_pill(app, *window, pill.rect, zoom);
  if (drawn.width > 0 && drawn.height > 0) {
    const shell::LogicalSize size = bar_window_size(pill.rect, zoom);
    bar_page().lock()->pill_room = shell::LogicalRect{drawn.x, drawn.y, size.width - drawn.x, size.height - drawn.y};
  }
  if (end_waiting()) {
    change_bar_in_order(app, [&] { show_in_front(app, window); });
    return;
  }
  // Shown without its report, at the size of the state before: shown anew,
  // as a bar that takes another kind of state, once the page has measured
  // the state a second time. Only once a showing: a page slow again shows
  // it at the size just taken.
  std::optional<BarState> again;
  {
    auto page = bar_page().lock();
    if (page->unmeasured && !page->shown_anew) {
      page->shown_anew = true;
      again = page->last;
    }
    page->unmeasured = false;
  }
  if (!again) return;
  (void)window->hide();
  send_to_page(app, window, *again, false, false);
}

}  // namespace plappino::app
