#pragma once
// Runs a provider sign-in the way the page's command does, while the test
// plays the person's browser.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/app_handle.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"
#include "server/loopback.h"

namespace plappino::test {

// The address an opener was given, once it was given one.
using OpenedAddress = std::function<std::optional<std::string>()>;

// The first address the simulated opener recorded.
std::optional<std::string> opened_by_simulated_opener();

// Runs a browser flow (a sign-in, a calendar connection) on a thread of its
// own, as the blocking side runs the page's command, while this thread runs
// the jobs it queues on `runtime`. Once the opener got an address, `browser`
// gets it on a further thread, waiting for it at most `wait`; it is not
// called when nothing was opened. Queued jobs run before the answer is given.
Result<Json> run_with_browser(ManualRuntime& runtime, std::function<Result<Json>()> flow,
                              std::chrono::milliseconds wait,
                              const std::function<void(const std::string& opened)>& browser,
                              const OpenedAddress& opened = opened_by_simulated_opener);

Result<Json> run_sign_in(const app::AppHandle& app, ManualRuntime& runtime, server::SignInProvider provider,
                         server::CallbackLimits limits, const std::function<void(const std::string& opened)>& browser);

}  // namespace plappino::test
