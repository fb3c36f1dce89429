#pragma once
// Key strokes posted through the XTest extension to the window in front,
// each with exactly its own modifiers, around the keys the person holds
// (`key_stroke_plan.h`): a shortcut the person keeps holding through a
// paste is still held, for the X server too, once the paste is over.
#include <X11/X.h>

#include <mutex>
#include <vector>

#include "desktop/key_stroke_plan.h"

typedef struct _XDisplay Display;

namespace plappino::desktop {

class X11KeyStrokes {
 public:
  // On a connection of its own.
  X11KeyStrokes();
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

  std::mutex mutex_;
  Display* display_;
  // What the last stroke down changed, to be undone as it goes up.
  KeyStrokePlan pending_;
};

}  // namespace plappino::desktop
