#pragma once
// Sign-in through Google or Microsoft: the server starts the provider's flow,
// the default browser shows it, and the browser comes back to the loopback
// callback server with a grant that the server turns into the sign-in.
#include "app/app_handle.h"
#include "base/json.h"
#include "base/result.h"
#include "server/loopback.h"

namespace plappino::app {

// The text of the brand's colour variables for the callback page.
std::string brand_css();

// The whole sign-in; answers the account view once the browser came back
// and the account was fetched, or the sentence that ended it. Waits up to
// `limits.total` for the browser, on the runtime's blocking side.
Result<Json> provider_sign_in(const AppHandle& app, server::SignInProvider provider,
                              server::CallbackLimits limits = {});

}  // namespace plappino::app
