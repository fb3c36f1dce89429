/*
 * Carries out the main window's commands by passing them on to the recordings queue, the install
 * record and the paste permission.
 */
#include "app/recordings_commands.h"

#include <mutex>

#include "recordings/paste.h"
#include "recordings/queue.h"
#include "store/install.h"
#include "store/paths.h"

namespace plappino::app {

void retry_now(const AppHandle& app) { recordings::retry_pending_now(store::recordings_dir(), *app.core->wake); }

void account_skip_relogin(const AppHandle& app) {
  {
    // Covers reading and saving, so that no other holder changes the record in between; released
    // before the worker is woken.
    std::scoped_lock lock(*app.core->store.lock);
    if (auto install = store::read_install(app.core->store); install && install->relogin) {
      install->relogin.reset();
      (void)store::save_install(app.core->store, *install);
    }
  }
  retry_now(app);
}

bool ask_paste_permission() { return recordings::prompt_accessibility(); }

}  // namespace plappino::app
