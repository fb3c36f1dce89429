#pragma once
// The system's privacy-permission tool (`tccutil`), which the program uses
// to reset its Accessibility entry. This machine keeps no such entries, so
// there is nothing to reset and a run always succeeds; the calls are
// recorded for tests.
#include <string>
#include <vector>

#include "base/result.h"

namespace plappino::platform {

// Runs the tool with `args` ("reset", "Accessibility", bundle id) and waits for it.
Result<void> run_tccutil(const std::vector<std::string>& args);

namespace tccutil_sim {

void reset();
std::vector<std::vector<std::string>> calls();

}  // namespace tccutil_sim

}  // namespace plappino::platform
