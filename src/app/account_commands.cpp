/*
 * Runs the account card's commands against the server and turns each outcome into a JSON value or
 * an error text. Showing the account and confirming a code both go through `fetch_account`, which
 * also brings the stored address and the team slot in line with the answer. Sign-out and deletion
 * share one ending that runs only after the server agreed. The stored install record links the
 * steps, so the order in which it is read and written matters.
 */
#include "app/account_commands.h"

#include <nlohmann/json.hpp>

#include "app/account.h"
#include "base/clock.h"
#include "recordings/queue.h"
#include "server/account.h"
#include "server/me.h"
#include "store/install.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

// Local sign-out after the server agreed: the address goes, `relogin` stays.
void forget_address(const AppHandle& app) {
  if (const auto install = store::load_install(app.core->store))
    store::set_install_email(app.core->store, install->install_id, std::nullopt);
}

// The server call has already finished when its result arrives here. On an error nothing local
// changes, so the stored address survives a failed sign-out or deletion.
Result<Json> signed_out(const AppHandle& app, std::expected<void, server::ApiError> answer) {
  if (!answer) return fail(server::error_text(answer.error()));
  forget_address(app);
  refresh_account(app);
  return Json(nullptr);
}

}  // namespace

Result<server::AccountView> fetch_account(const AppHandle& app) {
  Core& core = *app.core;
  auto answer = server::get_account(core.api, core.store);
  if (!answer) {
    // A server without accounts counts as a success. Returning here leaves the team slot and the
    // stored address as they were.
    if (answer.error().kind == server::ApiErrorKind::NotSupported) return server::empty_account_view();
    return fail(server::error_text(answer.error()));
  }
  // The team slot follows every account answer, signed in or not.
  const Json* team = nullptr;
  // `team` points into `*answer`, so it is usable only while the answer lives. An answer that is
  // no object or has no team leaves it null, which clears the slot.
  if (answer->is_object())
    if (auto it = answer->find("team"); it != answer->end()) team = &*it;
  set_team(team, now_ms());

  server::AccountView view = server::read_account_view(*answer).value_or(server::empty_account_view());
  view.available = true;

  if (const auto install = store::load_install(core.store)) {
    store::set_install_email(core.store, install->install_id, view.email);
    // `install` was loaded before the address was stored, so this tests the mark as it stood until
    // now. The second load below gives the view whatever mark remains afterwards.
    if (install->relogin && view.email) recordings::retry_pending_now(store::recordings_dir(), *core.wake);
  }
  const auto install = store::load_install(core.store);
  view.relogin = install ? install->relogin : std::nullopt;
  return view;
}

Json account_view_json(const server::AccountView& view) { return Json::parse(server::write_account_view(view)); }

Result<Json> account_state(const AppHandle& app) {
  auto view = fetch_account(app);
  if (!view) return fail(std::move(view).error());
  return account_view_json(*view);
}

Result<Json> account_login(const AppHandle& app, const std::string& email) {
  auto request_id = server::request_login_code(app.core->api, app.core->store, email);
  if (!request_id) return fail(std::move(request_id).error());
  return Json(std::move(*request_id));
}

Result<Json> account_verify(const AppHandle& app, const std::string& request_id, const std::string& code) {
  if (auto confirmed = server::confirm_login_code(app.core->api, app.core->store, request_id, code); !confirmed)
    return fail(server::error_text(confirmed.error()));
  // Fetched only after the code was confirmed, because the view and the address stored from it
  // must be those of the new sign-in.
  auto view = fetch_account(app);
  if (!view) return fail(std::move(view).error());
  refresh_account(app);
  return account_view_json(*view);
}

Result<Json> account_logout(const AppHandle& app) {
  return signed_out(app, server::sign_out(app.core->api, app.core->store));
}

Result<Json> account_delete(const AppHandle& app) {
  return signed_out(app, server::delete_account(app.core->api, app.core->store));
}

Result<Json> refresh_quota(const AppHandle& app) {
  auto me = server::fetch_me(app.core->api, app.core->store);
  if (!me) return fail(server::error_text(me.error()));
  // The line is built before `*me` is moved into the answer; afterwards its quota could no longer
  // be relied on.
  std::string line = quota_line(me->quota);
  apply_quota(app, AccountAnswer{std::move(*me), false});
  return Json(std::move(line));
}

}  // namespace plappino::app
