// The application's side of the maintenance services against the fake
// server: the start-up pass of crash reports, and support and review
// messages sent with the core's server client.
#include "app/maintenance.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/command_tasks.h"
#include "maintenance/crash_report.h"
#include "store/install.h"
#include "support/fake_maintenance.h"
#include "support/fake_server.h"

namespace plappino::app {
namespace {

// A base of its own because bases are built in the order they are listed: the server must exist
// before AppTest's constructor receives its address. As a member of the fixture it would be built
// only after AppTest. Destruction runs the other way round, so the server also outlives AppTest.
struct WithServer {
  test::FakeServer server;
};

class MaintenanceAppTest : public WithServer, public AppTest {
 protected:
  MaintenanceAppTest() : AppTest({}, server.base()) {}
};

TEST_F(MaintenanceAppTest, CrashReportPassSendsTheWaitingRecord) {
  test::accept_crash_reports(server);
  ASSERT_TRUE(store::store_install(core_->store, store::Install{.install_id = "i", .token = "t", .server = server.base()}));
  maintenance::Report report;
  report.type = "panic";
  ASSERT_TRUE(maintenance::write_crash_file(store::data_dir(), report));
  // The counts below are read only after run_pending has worked off what this call queued on the
  // runtime.
  start_crash_report_pass(app);
  runtime.run_pending();
  EXPECT_EQ(server.count("POST", "/v1/crash"), 1u);
  // A record that was delivered is gone from the data folder, so a later pass finds nothing to
  // send twice.
  EXPECT_FALSE(std::filesystem::exists(store::data_dir() / "crash.json"));
}

TEST_F(MaintenanceAppTest, SupportAndReviewGoToTheCoresServer) {
  test::answer_support_tickets(server, "T-9");
  EXPECT_EQ(send_support(app, {"wunsch", "Mehr Sprachen", ""}), "T-9");
  // A rating of 0 lies below the range of 1 to 5 stars, so the call returns the message for the
  // person as its error.
  EXPECT_EQ(send_review(app, {.rating = 0, .text = "", .publish = false, .name = "", .role = "", .city = "", .email = ""}),
            std::unexpected<std::string>("Bitte wähle 1 bis 5 Sterne."));
  EXPECT_EQ(server.count("POST", "/v1/support"), 1u);
}

TEST(CommandTasks, CountsWhileAScopeLives) {
  EXPECT_FALSE(command_task_running());
  {
    // Both scopes end at the closing brace, and only then may the check report that no task runs.
    CommandTaskScope one;
    CommandTaskScope two;
    EXPECT_TRUE(command_task_running());
  }
  EXPECT_FALSE(command_task_running());
}

}  // namespace
}  // namespace plappino::app
