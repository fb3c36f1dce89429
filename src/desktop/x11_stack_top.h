#pragma once
// Keeps a window that no window manager stacks at the top of the X
// server's own stacking order while it shows.
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkWindow GdkWindow;

namespace plappino::desktop {

// Under XWayland the compositor shows such a window above the others, but
// the X server hands a click on it to the topmost X window at that point,
// and a window manager raises each window it activates there: without
// this, a click on the window would go to a window the person last used,
// under it. The window is raised again whenever another top-level window
// is mapped or restacked; nothing is looked at in between.
class X11StackTop {
 public:
  // `window` must outlive this.
  explicit X11StackTop(GtkWidget* window);
  ~X11StackTop();
  X11StackTop(const X11StackTop&) = delete;
  X11StackTop& operator=(const X11StackTop&) = delete;

 private:
  struct Events;
  GtkWidget* window_;
  GdkWindow* root_;
};

}  // namespace plappino::desktop
