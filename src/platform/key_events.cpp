/*
 * Posts key events to the desktop when there is one; otherwise records them and plays the part of
 * the application that receives them. A recorded Command press is translated through the current
 * layout and then becomes a copy, paste or undo on the front application's simulated state.
 */
#include "platform/key_events.h"

#include <mutex>

#include "platform/desktop_services.h"
#include "platform/front_application.h"
#include "platform/keyboard_layout.h"
#include "platform/pasteboard.h"

namespace plappino::platform {
namespace {

struct EventTap {
  std::mutex mutex;
  bool failing = false;
  std::vector<key_events_sim::PostedKey> posted;
};

EventTap& tap() {
  static EventTap& t = *new EventTap;
  return t;
}

// What the front application does with a Command key press.
void front_application_reacts(std::uint16_t key_code) {
  const auto front = frontmost_application();
  // This program does not react to its own key events, so nothing is recorded while it is in
  // front.
  if (!front || front->pid == own_pid()) return;
  // The printed character decides, not the key code: undo is key 6 on the US layout but key 16 on
  // the German one.
  const auto printed = translate_key(key_code);
  if (!printed) return;
  if (*printed == u"c") {
    // Without a selection the pasteboard keeps what it held.
    if (auto selected = front_app_sim::selection(front->pid)) pasteboard_sim::put_from_elsewhere(*selected);
  } else if (*printed == u"v") {
    auto text = pasteboard_text();
    front_app_sim::record_paste(front->pid, text ? *text : std::nullopt);
  } else if (*printed == u"z") {
    front_app_sim::record_undo(front->pid);
  }
}

}  // namespace

bool post_key_event(std::uint16_t key_code, bool key_down, std::uint64_t flags) {
  if (const auto* desktop = desktop_services()) return desktop->post_key(key_code, key_down, flags);
  {
    // The block ends the lock before the reaction, which takes the locks of other modules. A
    // failing tap returns first, so the event is neither recorded nor acted on.
    auto& t = tap();
    std::scoped_lock lock(t.mutex);
    if (t.failing) return false;
    t.posted.push_back({key_code, key_down, flags});
  }
  // Only the press counts, so a press and release pair makes one paste. Other flags are ignored:
  // Command with Shift reacts the same way.
  if (key_down && (flags & kCommandFlag) != 0) front_application_reacts(key_code);
  return true;
}

namespace key_events_sim {

void reset() {
  auto& t = tap();
  std::scoped_lock lock(t.mutex);
  t.failing = false;
  t.posted.clear();
}

void fail_events(bool on) {
  auto& t = tap();
  std::scoped_lock lock(t.mutex);
  t.failing = on;
}

std::vector<PostedKey> posted() {
  auto& t = tap();
  std::scoped_lock lock(t.mutex);
  return t.posted;
}

}  // namespace key_events_sim

}  // namespace plappino::platform
