#pragma once
// Key strokes posted through the XTest extension to the window in front,
// each with exactly its own modifiers, around the keys the person holds
// (`key_stroke_plan.h`): a shortcut the person keeps holding through a
// paste is still held, for the X server too, once the paste is over, and a
// key the person let go of meanwhile stays up.
#include <X11/X.h>

#include <mutex>
#include <vector>

#include "desktop/key_stroke_plan.h"

typedef struct _XDisplay Display;

namespace plappino::desktop {

class X11KeyStrokes {
 public:
  // On a connection of its own, to the display named (DISPLAY's without).
  explicit X11KeyStrokes(const char* display_name = nullptr);
  ~X11KeyStrokes();
  X11KeyStrokes(const X11KeyStrokes&) = delete;
  X11KeyStrokes& operator=(const X11KeyStrokes&) = delete;

  // The key goes down with these modifiers (keysyms such as Control_L) and
  // nothing else; false when the X server does not take the events.
  bool down(unsigned keycode, const std::vector<KeySym>& modifiers);
  // The key goes up, and the modifiers are as the person holds them.
  bool up(unsigned keycode);

 private:
  bool post(unsigned keycode, bool down);
  // Starts or ends telling this connection every key change on any keyboard.
  void watch_key_changes(bool on);
  // The key changes told since watching began, up to now.
  std::vector<KeyChange> key_changes_seen();

  std::mutex mutex_;
  Display* display_;
  // The input extension's major opcode; -1 where the server tells no key
  // changes, and every key lifted for a stroke goes down again after it.
  int input_extension_ = -1;
  // What the last stroke down changed, to be undone as it goes up.
  KeyStrokePlan pending_;
};

}  // namespace plappino::desktop
