#pragma once
// Keeps a window that no window manager stacks above the windows a window
// manager handles, in the X server's own stacking order, while it shows.
#include "desktop/stack_raise_rule.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkWindow GdkWindow;

namespace plappino::desktop {

// Under XWayland the compositor shows such a window above the others, but
// the X server hands a click on it to the topmost X window at that point,
// and a window manager raises each window it activates there: without
// this, a click on the window would go to a window the person last used,
// under it. Each burst of changes to the stacking (a window mapped, moved
// or restacked) is looked at once, after it: the window is raised when a
// managed window lies above it then (see `stack_raise_rule.h`).
class X11StackTop {
 public:
  // `window` must outlive this.
  explicit X11StackTop(GtkWidget* window);
  ~X11StackTop();
  X11StackTop(const X11StackTop&) = delete;
  X11StackTop& operator=(const X11StackTop&) = delete;

 private:
  struct Events;
  void look_soon();
  void look();

  GtkWidget* window_;
  GdkWindow* root_;
  unsigned look_source_ = 0;
  RaiseGuard guard_;
};

}  // namespace plappino::desktop
