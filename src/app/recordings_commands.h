#pragma once
// Command bodies of the main window around waiting recordings and pasting.
#include "app/app_handle.h"

namespace plappino::app {

// "retry_now": every waiting recording is due at once; the worker wakes.
void retry_now(const AppHandle& app);
// "account_skip_relogin" ("Ohne Konto weiter"): the request to sign in again
// is dropped and the waiting recordings go at once.
void account_skip_relogin(const AppHandle& app);
// "ask_paste_permission": whether the program may paste now, asking with
// the system's prompt when it may not.
bool ask_paste_permission();

}  // namespace plappino::app
