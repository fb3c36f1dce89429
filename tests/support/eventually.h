#pragma once
// Waiting in tests for what another thread delivers at its own pace (a
// real-time stream, a worker): polls `pred` until it holds or `limit` passes.
// The limit only bounds a failure, so the default is ample for a loaded
// machine: a wait that succeeds ends as soon as `pred` holds.
#include <chrono>
#include <thread>

namespace plappino::test_support {

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace plappino::test_support
