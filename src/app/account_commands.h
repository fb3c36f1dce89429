#pragma once
// The main window's account card: the account as the server knows it, the
// mailed sign-in code, sign-out, deletion and the month's minutes. Each
// command answers the page's value, or the German sentence it shows.
#include <string>

#include "app/app_handle.h"
#include "base/json.h"
#include "base/result.h"
#include "server/records.h"

namespace plappino::app {

// GET /v1/account: keeps the answer's team for the worker, stores or clears
// the signed-in address, sends held recordings at once when a forgotten
// sign-in came back, and answers the view with the local `relogin` mark.
// A server without accounts gives the empty view and nothing is stored.
Result<server::AccountView> fetch_account(const AppHandle& app);

// The view as the page receives it.
Json account_view_json(const server::AccountView& view);

Result<Json> account_state(const AppHandle& app);
// The request id of the mailed code.
Result<Json> account_login(const AppHandle& app, const std::string& email);
Result<Json> account_verify(const AppHandle& app, const std::string& request_id, const std::string& code);
Result<Json> account_logout(const AppHandle& app);
Result<Json> account_delete(const AppHandle& app);
// The minutes line ("Noch … von … Minuten diesen Monat" or "Unbegrenzt
// diktieren"), after the answer was applied.
Result<Json> refresh_quota(const AppHandle& app);

}  // namespace plappino::app
