#pragma once
// The tests' troublesome clipboard owner (clipboard_owner.cpp) as a process
// on the session's display.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/subprocess.h"
#include "support/x_session.h"

namespace plappino::test {

// The owner started with `args`, once it says it holds the clipboard.
inline std::optional<Child> start_clipboard_owner(const XSession& x, const std::vector<std::string>& args) {
  SpawnOptions options;
  options.argv = {CLIPBOARD_OWNER_EXECUTABLE};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {x.display_env()};
  options.out = Output::capture;
  auto owner = Child::start(options);
  if (!owner || !owner->wait_for_output(std::chrono::seconds(60))) return std::nullopt;
  return std::move(*owner);
}

}  // namespace plappino::test
