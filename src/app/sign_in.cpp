#include <nlohmann/json.hpp>

#include "app/sign_in.h"

#include <optional>
#include <variant>

#include "app/account.h"
#include "app/account_commands.h"
#include "app/app_context.h"
#include "server/account.h"

namespace plappino::app {
namespace {

using server::ApiErrorKind;

std::string start_error_text(const server::ApiError& error, server::SignInProvider provider) {
  if (error.kind == ApiErrorKind::NotSupported)
    return "Anmeldung mit " + std::string(server::display_name(provider)) + " ist noch nicht eingerichtet.";
  return server::error_text(error);
}

}  // namespace

std::string brand_css() {
  const auto asset = lookup_asset("/brand.css");
  return asset ? asset->bytes : std::string();
}

Result<Json> provider_sign_in(const AppHandle& app, server::SignInProvider provider, server::CallbackLimits limits) {
  Core& core = *app.core;
  auto listener = server::bind_loopback();
  if (!listener) return fail(std::move(listener).error());
  auto state = server::new_state_token();
  if (!state) return fail(std::move(state).error());

  auto url = server::start_provider_sign_in(core.api, core.store, provider, listener->port(), *state);
  if (!url) return fail(start_error_text(url.error(), provider));
  // Only the provider's own sign-in service is opened in the browser.
  if (!url->starts_with(server::sign_in_prefix(provider)))
    return fail("Anmeldung mit " + std::string(server::display_name(provider)) + " ist gerade nicht erreichbar.");
  // The browser gets the provider's address from the listener, so the state
  // token is in no command line another user could read.
  auto opened = listener->forward_once(*url);
  if (!opened) return fail(std::move(opened).error());
  if (!app.shell->open_url(*opened)) return fail("Browser ließ sich nicht öffnen.");

  // The command already runs on the blocking side, so it waits for the
  // browser itself; a wait that dies answers its own text.
  std::optional<server::CallbackOutcome> ended;
  run_guarded("sign-in-callback", [&] {
    ended.emplace(server::wait_for_callback(std::move(*listener), *state, provider, brand_css(), limits));
  });
  if (!ended) return fail(std::string(server::kSignInNotFinishedText));
  if (const auto* failed = std::get_if<server::Failed>(&*ended)) return fail(failed->text);
  if (const auto* word = std::get_if<server::ErrorWord>(&*ended))
    return fail(server::sign_in_error_text(provider, word->word));

  const auto& grant = std::get<server::Grant>(*ended).grant;
  if (auto finished = server::finish_provider_sign_in(core.api, core.store, provider, grant); !finished)
    return fail(server::error_text(finished.error()));
  auto view = fetch_account(app);
  if (!view) return fail(std::move(view).error());
  refresh_account(app);
  return account_view_json(*view);
}

}  // namespace plappino::app
