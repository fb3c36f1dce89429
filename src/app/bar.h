#pragma once
// The recording bar: the state it shows (sent to its page as the event
// `overlay`), where it is placed, hiding it, the meeting bar, the call
// offer's text, and what of the bar takes clicks (its buttons) and is drawn
// (its pill), as its page reports them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/slots.h"
#include "base/json.h"

namespace plappino::app {

struct BarState {
  std::string kind;  // rec, work, info, error, rewrite, meeting, offer
  std::string label;
  std::uint64_t started_at = 0;  // ms since 1970; rec and meeting only
  std::optional<std::string> action;
  std::optional<bool> formulate;  // none hides the button
  bool controls = false;
  bool paused = false;
  bool allow = false;
  bool offer = false;
  std::string id;
  bool operator==(const BarState&) const = default;
};

// The state as the page reads it: kind, label, startedAt, action, formulate,
// controls, paused, allow, offer, id. `update_bar` sends it as `overlay`
// with the state's number added.
Json bar_state_json(const BarState& state);

// `now` minus `seconds` of recorded audio, for the bar's clock; never below 0.
std::uint64_t started_at_for(std::uint64_t now, double seconds);

// Puts the state on the bar: the page gets it, the window is placed on the
// monitor under the pointer (`place_bar`) and shown in front without taking
// the focus.
// Only its buttons take clicks (the page reports where they are); every
// other click goes to the window below. Every failure is ignored.
void update_bar(const AppHandle& app, BarState state);
// A plain state of that kind and label.
void show_bar_text(const AppHandle& app, std::string_view kind, std::string_view text);
// Shows the meeting bar while a meeting runs; otherwise hides the bar.
void hide_bar(const AppHandle& app);

// Runs `change` on the main thread (at once when called there) and waits
// for it a while. The main thread runs such changes one after the other,
// so states read and shown inside them land in the order of their reading,
// and no lock is held while a thread waits for the main thread.
void change_bar_in_order(const AppHandle& app, const std::function<void()>& change);

// The running meeting's state; none when no meeting runs.
std::optional<BarState> meeting_bar_state(const AppHandle& app);
void show_meeting_bar(const AppHandle& app);
// The call offer; `copied` after the recording notice went to the clipboard.
BarState meeting_offer_text(bool copied);

// What the bar's page reports after each rendering, in its own pixels: its
// visible buttons, which alone take the bar's clicks (every other click goes
// to the window below), and its pill, the part of the bar that is drawn:
// the window takes the pill's size. `state` is the number of the state the
// page drew (each `overlay` carries one as `number`): the report of any but
// the last state sent is left aside.
void take_bar_layout(const AppHandle& app, std::uint64_t state, std::vector<shell::LogicalRect> buttons,
                     shell::RoundedRect pill);


}  // namespace plappino::app
