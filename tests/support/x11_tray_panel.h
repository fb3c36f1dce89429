#pragma once
// A panel with an X11 system tray and no status notifier host (trayer at
// the screen's top edge), for tests of the tray icon that docks there.
#include <optional>

#include "base/result.h"
#include "base/subprocess.h"
#include "support/x_session.h"

namespace plappino::test {

// The panel once it shows on the session's screen; none where this
// machine has no trayer; a failure when it does not come up.
Result<std::optional<Child>> start_x11_tray_panel(const XSession& x);

}  // namespace plappino::test
