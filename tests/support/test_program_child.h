#pragma once
// This test program started anew as a child of its own: for a test that
// needs a process apart, rather than a fork of this one, whose other
// threads may hold a lock at the fork that the copy then waits on for ever.
#include <string>
#include <vector>

#include "base/subprocess.h"

namespace plappino::test_support {

// Runs only the tests `filter` names (a --gtest_filter pattern), in this
// process's environment with `env` ("NAME=value") set over it; both
// standard outputs captured.
Result<Child> start_test_program_child(const std::string& filter, const std::vector<std::string>& env);

}  // namespace plappino::test_support
