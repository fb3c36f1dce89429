#pragma once
// Global shortcuts on X11: each one grabbed on the root window (with every
// combination of Caps Lock and Num Lock, which would otherwise hide it), key
// presses and releases read on a thread of its own with its own connection,
// each handed on with the server time of its event.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "shell/shortcut.h"

typedef struct _XDisplay Display;

namespace plappino::desktop {

class X11Hotkeys {
 public:
  using Handler = shell::ShortcutHandler;

  X11Hotkeys();
  ~X11Hotkeys();
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  void set_handler(Handler handler);
  // Fails when no X display answers (a Wayland session without X11), the
  // key has no place on this keyboard or the combination is held already.
  shell::ShortcutRegistration grab(const shell::Shortcut& shortcut);
  Result<void> ungrab(const shell::Shortcut& shortcut);
  bool is_grabbed(const shell::Shortcut& shortcut) const;

 private:
  struct Grab {
    shell::Shortcut shortcut;
    unsigned keycode;
    unsigned modifiers;
  };
  bool open();
  void listen();
  void deliver(unsigned keycode, unsigned state, bool pressed, shell::KeyTime at);

  mutable std::mutex mutex_;
  Display* display_ = nullptr;
  int wake_ = -1;  // eventfd that ends the listening thread
  GuardedThread thread_;
  std::vector<Grab> grabs_;
  struct Held {
    unsigned keycode;
    shell::Shortcut shortcut;
  };
  std::vector<Held> held_;
  Handler handler_;
};

}  // namespace plappino::desktop
