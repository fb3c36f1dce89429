#pragma once
// The jobs the shortcut handler posts to the job worker.
#include "app/app_handle.h"
#include "app/shortcut.h"

namespace plappino::app {

// Queues the job on the job worker; returns at once.
void post_shortcut_job(const AppHandle& app, ShortcutJob job);
// The body of a posted job.
void run_shortcut_job(const AppHandle& app, ShortcutJob job);

}  // namespace plappino::app
