#pragma once
// The status notifier item of the tray, with its own icon for an X11 system
// tray: where no status notifier host runs, the indicator docks a
// GtkStatusIcon there instead.
typedef struct _AppIndicator AppIndicator;
typedef struct _GdkPixbuf GdkPixbuf;

namespace plappino::desktop {

// A new indicator listed under `id` (application status, no icon yet).
AppIndicator* new_tray_indicator(const char* id);

// The pixels the X11 system tray shows for the indicator's icon: that tray
// draws pixels as they are, where a status notifier host recolours a
// symbolic icon. Given before each change of the icon.
void set_tray_pixels(AppIndicator* indicator, GdkPixbuf* pixels);

}  // namespace plappino::desktop
