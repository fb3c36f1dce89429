/*
 * Starts the running test binary again with a test filter and a merged environment, in which the
 * caller's entries replace inherited ones of the same name.
 */
#include "support/test_program_child.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace plappino::test_support {
namespace {

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

Result<Child> start_test_program_child(const std::string& filter, const std::vector<std::string>& env) {
  SpawnOptions options;
  options.argv = {"/proc/self/exe", "--gtest_filter=" + filter};
  std::vector<std::string> whole;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Inherited entries are dropped rather than followed by a second one: with "HOME=/a" inherited
    // and "HOME=/b" given, only "HOME=/b" reaches the child.
    const bool set_anew =
        std::any_of(env.begin(), env.end(), [&](const std::string& own) { return name_of(own) == name_of(entry); });
    if (!set_anew) whole.emplace_back(entry);
  }
  whole.insert(whole.end(), env.begin(), env.end());
  options.env = std::move(whole);
  options.out = options.err = Output::capture;
  return Child::start(options);
}

}  // namespace plappino::test_support
