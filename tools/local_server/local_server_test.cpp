/*
 * Runs the local server on a prepared state file and asks for its quota through the program's own
 * API client. The clock stands at one moment of November 2023, so the month stored in the file
 * alone decides whether its 600 seconds still count.
 */
#include "local_server/local_server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "server/api_client.h"
#include "server/me.h"
#include "store/record_store.h"
#include "store/test_folder.h"

namespace plappino::local_server {
namespace {

// The seconds of a month already over do not count against the new one.
TEST(LocalServerQuota, ANewMonthStartsWithNothingUsed) {
  // Milliseconds since 1970: 14 November 2023 in UTC, so the current month is "2023-11".
  const ScopedFakeClock november_2023(1'700'000'000'000);
  struct Case {
    const char* stored_month;
    double used;
  };
  for (const Case& c : {Case{"2023-11", 600.0}, Case{"2023-10", 0.0}}) {
    store::TestFolder state;
    // Written before the start, which reads the state.
    store::write_file(state / "state.json", Json{{"usedSeconds", 600.0}, {"month", c.stored_month}}.dump());
    auto server = LocalServer::start({.port = 0, .state_folder = state.path(), .mail = {}});
    ASSERT_TRUE(server) << server.error();
    store::TestFolder data;
    const auto install_store = store::open_store(data.path());
    auto me = server::fetch_me(server::build_api_client((*server)->base()), install_store);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->quota.used_seconds, c.used) << c.stored_month;
  }
}

}  // namespace
}  // namespace plappino::local_server
