/*
 * Queues a shortcut's work on the job worker, where a switch turns each job into its call.
 */
#include "app/shortcut_jobs.h"

#include "app/dictation.h"
#include "app/job_worker.h"
#include "app/use_original.h"

namespace plappino::app {

void post_shortcut_job(const AppHandle& app, ShortcutJob job) {
  // Captures copies, because the closure may run after the caller's references are gone.
  post_job([app, job] { run_shortcut_job(app, job); });
}

void run_shortcut_job(const AppHandle& app, ShortcutJob job) {
  switch (job) {
    case ShortcutJob::use_original:
      use_original(app);
      break;
    case ShortcutJob::start:
      start_dictation(app);
      break;
    case ShortcutJob::finish:
      finish_dictation(app, false);
      break;
    case ShortcutJob::discard:
      discard_dictation(app);
      break;
    case ShortcutJob::none:
      break;
  }
}

}  // namespace plappino::app
