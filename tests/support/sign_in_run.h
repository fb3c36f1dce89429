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

// Runs a browser flow (a sign-in, a calendar connection) on a thread of its
// own, as the blocking side runs the page's command, while this thread runs
// the jobs it queues on `runtime`. Once the opener got an address, `browser`
// gets it on a further thread, waiting for it at most `wait`; it is not
// called when nothing was opened. Queued jobs run before the answer is given.
Result<Json> run_with_browser(ManualRuntime& runtime, std::function<Result<Json>()> flow,
                              std::chrono::milliseconds wait,
                              const std::function<void(const std::string& opened)>& browser);

Result<Json> run_sign_in(const app::AppHandle& app, ManualRuntime& runtime, server::SignInProvider provider,
                         server::CallbackLimits limits, const std::function<void(const std::string& opened)>& browser);

}  // namespace plappino::test
