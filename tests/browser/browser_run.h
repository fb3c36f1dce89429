#pragma once
// How long one run of a browser driver (node with headless chromium) may
// take in all. Each wait inside a run is bounded on its own (chromium.js);
// this only ends a run that hangs, and is generous for a loaded machine.
#include <chrono>

namespace plappino::test {

inline constexpr std::chrono::minutes kBrowserRunLimit{15};

}  // namespace plappino::test
