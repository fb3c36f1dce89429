#pragma once
// Where the recording bar's window goes and how large it is. The window
// covers the pill its page draws and a few pixels around it, nothing more:
// some compositors hand every click over an X window's whole area to it,
// whatever its input region says. The pill keeps its place in the window
// while the window follows its size: the page lays it at the rim's top
// left corner, so the buttons' places the page reports hold before and
// after the window takes a new size, and the window system moves the pill
// together with the window, which keeps its middle (the offer its right
// edge) where the bar belongs. The page measures in its own pixels, which
// the page engine zooms by the desktop's font DPI (`shell::Window::page_zoom`).
#include "app/app_handle.h"
#include "shell/shell.h"

namespace plappino::app {

// What the window keeps around the pill on every side, in the page's
// pixels: the anti-aliased edge of its rounded border. The bar's page lays
// its pill at this rim's corner.
inline constexpr double kBarRim = 4;

// Where the bar goes on a monitor's work area (physical pixels), for a
// window of this size: the offer's right edge 16 points in from the right,
// its middle 52 points below the top; every other state centred, its middle
// 72 points above the bottom.
shell::PhysicalPosition bar_position(const shell::Monitor& monitor, shell::PhysicalSize window, bool offer);

// The window, in whole points, for a pill of this size in the page's
// pixels and the rim around it, drawn at this zoom.
shell::LogicalSize bar_window_size(const shell::LogicalRect& pill, double zoom);

// Places the bar for a new state: on the monitor under the pointer (else
// the primary one), for its current size. Runs on the main thread.
void place_bar(const AppHandle& app, shell::Window& window, bool offer);

// The page drew a pill of this size (in its pixels, at this zoom): the
// window takes the size for it and keeps its place. Runs on the main thread.
void fit_bar_to_pill(const AppHandle& app, shell::Window& window, const shell::LogicalRect& pill, double zoom);

}  // namespace plappino::app
