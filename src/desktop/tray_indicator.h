#pragma once
// The status notifier item of the tray, with its own icon for an X11 system
// tray: where no status notifier host runs, the indicator docks a
// GtkStatusIcon there instead.
typedef struct _AppIndicator AppIndicator;

namespace plappino::desktop {

// A new indicator listed under `id` (application status, no icon yet).
AppIndicator* new_tray_indicator(const char* id);

}  // namespace plappino::desktop
