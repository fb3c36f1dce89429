#include "desktop/x11_key_strokes.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace plappino::desktop {

namespace {

// Pressed again, a lock key would toggle its lock.
bool is_lock_key(Display* display, KeyCode keycode) {
  const KeySym symbol = XkbKeycodeToKeysym(display, keycode, 0, 0);
  return symbol == XK_Caps_Lock || symbol == XK_Shift_Lock || symbol == XK_Num_Lock || symbol == XK_Scroll_Lock;
}

std::vector<ModifierKey> modifier_keys(Display* display) {
  std::vector<ModifierKey> keys;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return keys;
  for (int modifier = 0; modifier < 8; ++modifier) {
    if (modifier == LockMapIndex) continue;
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
      if (keycode != 0 && !is_lock_key(display, keycode)) keys.push_back({keycode, modifier});
    }
  }
  XFreeModifiermap(map);
  return keys;
}

std::set<unsigned> keys_down(Display* display) {
  char bits[32] = {};
  XQueryKeymap(display, bits);
  std::set<unsigned> down;
  for (unsigned keycode = 0; keycode < 256; ++keycode)
    if (bits[keycode / 8] & (1 << (keycode % 8))) down.insert(keycode);
  return down;
}

}  // namespace

X11KeyStrokes::X11KeyStrokes() : display_(XOpenDisplay(nullptr)) {}

X11KeyStrokes::~X11KeyStrokes() {
  if (display_) XCloseDisplay(display_);
}

bool X11KeyStrokes::down(unsigned keycode, const std::vector<KeySym>& modifiers) {
  std::scoped_lock lock(mutex_);
  if (!display_) return false;
  std::vector<unsigned> wanted;
  // A keyboard without the key (keycode 0) is sent no event for it: the
  // server would refuse the whole request.
  for (const KeySym modifier : modifiers)
    if (const KeyCode key = XKeysymToKeycode(display_, modifier); key != 0) wanted.push_back(key);
  pending_ = plan_key_stroke(modifier_keys(display_), keys_down(display_), wanted);
  bool ok = true;
  for (const unsigned key : pending_.lift) ok = post(key, false) && ok;
  for (const unsigned key : pending_.press) ok = post(key, true) && ok;
  return post(keycode, true) && ok;
}

bool X11KeyStrokes::up(unsigned keycode) {
  std::scoped_lock lock(mutex_);
  if (!display_) return false;
  bool ok = post(keycode, false);
  for (auto key = pending_.press.rbegin(); key != pending_.press.rend(); ++key) ok = post(*key, false) && ok;
  for (const unsigned key : pending_.lift) ok = post(key, true) && ok;
  pending_ = {};
  return ok;
}

bool X11KeyStrokes::post(unsigned keycode, bool down) {
  if (!XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime)) return false;
  XFlush(display_);
  return true;
}

}  // namespace plappino::desktop
