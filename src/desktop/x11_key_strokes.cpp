#include "desktop/x11_key_strokes.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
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

X11KeyStrokes::X11KeyStrokes(const char* display_name) : display_(XOpenDisplay(display_name)) {
  if (!display_) return;
  int event = 0, error = 0;
  // From version 2.1 on, key changes come to the root window whatever
  // grabs are in place.
  int major = 2, minor = 1;
  if (!XQueryExtension(display_, "XInputExtension", &input_extension_, &event, &error) ||
      XIQueryVersion(display_, &major, &minor) != Success || (major == 2 && minor < 1))
    input_extension_ = -1;
}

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
  // Whether the person lets go of a key the stroke lifts shows only in the
  // key changes while it is up: the server's own state has it up already.
  if (!pending_.lift.empty()) watch_key_changes(true);
  bool ok = true;
  for (const unsigned key : pending_.lift) ok = post(key, false) && ok;
  for (const unsigned key : pending_.press) ok = post(key, true) && ok;
  ok = post(keycode, true) && ok;
  // No key goes up after a stroke that did not go down.
  if (!ok) watch_key_changes(false);
  return ok;
}

bool X11KeyStrokes::up(unsigned keycode) {
  std::scoped_lock lock(mutex_);
  if (!display_) return false;
  bool ok = post(keycode, false);
  for (auto key = pending_.press.rbegin(); key != pending_.press.rend(); ++key) ok = post(*key, false) && ok;
  if (!pending_.lift.empty()) {
    watch_key_changes(false);
    for (const unsigned key : keys_to_press_again(pending_, key_changes_seen())) ok = post(key, true) && ok;
  }
  pending_ = {};
  return ok;
}

void X11KeyStrokes::watch_key_changes(bool on) {
  if (input_extension_ < 0) return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (on) {
    // Whatever came before belongs to no stroke.
    XSync(display_, True);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
  }
  XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
}

std::vector<KeyChange> X11KeyStrokes::key_changes_seen() {
  std::vector<KeyChange> seen;
  if (input_extension_ < 0) return seen;
  // Every change the server made before this, the stroke's own among them.
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != input_extension_ || !XGetEventData(display_, cookie))
      continue;
    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease)
      seen.push_back({static_cast<unsigned>(static_cast<XIRawEvent*>(cookie->data)->detail),
                      cookie->evtype == XI_RawKeyPress});
    XFreeEventData(display_, cookie);
  }
  return seen;
}

bool X11KeyStrokes::post(unsigned keycode, bool down) {
  if (!XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime)) return false;
  XFlush(display_);
  return true;
}

}  // namespace plappino::desktop
