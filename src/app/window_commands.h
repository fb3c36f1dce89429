#pragma once
// The main window's and the bar's remaining short commands: formulating
// on or off, the recordings folder, going on without signing in again, and
// the pages opened in the browser.
#include <string_view>

#include "app/app_handle.h"
#include "base/result.h"

namespace plappino::app {

void toggle_formulate(const AppHandle& app);
Result<void> open_archive(const AppHandle& app);
void account_skip_relogin(const AppHandle& app);
// The account page under the server's address: https, or http on this
// computer ("localhost" exactly).
Result<void> open_konto(const AppHandle& app);
Result<void> open_neuigkeiten(const AppHandle& app);
Result<void> open_review_page(const AppHandle& app);
// "avv" or "nutzungsbedingungen" on the maker's site.
Result<void> open_legal(const AppHandle& app, std::string_view page);
Result<void> open_help(const AppHandle& app);

// Whether the account page may be opened at this address.
bool konto_address_allowed(std::string_view address);

}  // namespace plappino::app
