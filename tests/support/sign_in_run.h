#pragma once
// Runs a provider sign-in the way the page's command does, while the test
// plays the person's browser.
#include <chrono>
#include <functional>
#include <string>

#include "app/app_handle.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"
#include "server/loopback.h"

namespace plappino::test {

// Runs the sign-in on a thread of its own while this thread drives
// `runtime` (the wait for the browser runs there). Once the opener got an
// address, `browser` gets it on a further thread; it is not called when
// nothing was opened. Queued tasks run before the answer is given.
// The same for any browser flow: `flow` runs on a thread of its own while
// this thread drives `runtime`; `browser` gets the opened address, waiting
// for it at most `wait`.
Result<Json> run_with_browser(ManualRuntime& runtime, std::function<Result<Json>()> flow,
                              std::chrono::milliseconds wait,
                              const std::function<void(const std::string& opened)>& browser);

Result<Json> run_sign_in(const app::AppHandle& app, ManualRuntime& runtime, server::SignInProvider provider,
                         server::CallbackLimits limits, const std::function<void(const std::string& opened)>& browser);

}  // namespace plappino::test
