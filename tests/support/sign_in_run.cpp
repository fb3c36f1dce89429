/*
 * Plays both sides of a browser flow in one process: the flow runs on its own thread, the calling
 * thread runs the jobs it queues, and a third thread acts as the browser once an address was
 * opened. The sign-in variant passes its callback limit on as the wait.
 */
#include "support/sign_in_run.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/sign_in.h"
#include "platform/open_command.h"
#include "support/eventually.h"

namespace plappino::test {

std::optional<std::string> opened_by_simulated_opener() {
  const auto calls = platform::open_sim::calls();
  if (calls.empty()) return std::nullopt;
  return calls.front().front();
}

Result<Json> run_with_browser(ManualRuntime& runtime, std::function<Result<Json>()> flow,
                              std::chrono::milliseconds wait,
                              const std::function<void(const std::string& opened)>& browser,
                              const OpenedAddress& opened) {
  using namespace std::chrono_literals;
  auto running = std::async(std::launch::async, std::move(flow));
  std::atomic<bool> ended = false;
  std::thread person([&] {
    std::optional<std::string> address;
    // Also wakes when the flow ends, so a flow that fails before opening anything leaves `address`
    // empty and `browser` uncalled.
    if (!test_support::eventually([&] { return ended || (address = opened()); }, wait + 5s) || !address) return;
    browser(*address);
  });
  while (running.wait_for(2ms) != std::future_status::ready) runtime.run_pending();
  // Set before the join, or a thread still waiting for an address would hold it up for up to
  // `wait` plus 5 s.
  ended = true;
  person.join();
  // Catches jobs queued after the loop's last pass.
  runtime.run_pending();
  return running.get();
}

Result<Json> run_sign_in(const app::AppHandle& app, ManualRuntime& runtime, server::SignInProvider provider,
                         server::CallbackLimits limits, const std::function<void(const std::string& opened)>& browser) {
  return run_with_browser(
      runtime, [&] { return app::provider_sign_in(app, provider, limits); }, limits.total, browser);
}

}  // namespace plappino::test
