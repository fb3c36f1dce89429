#include "app/launch_at_login.h"

#include <gtest/gtest.h>

#include "app/setup.h"
#include "app/test_home.h"
#include "platform/relaunch.h"
#include "shell/headless_shell.h"

namespace plappino::app {
namespace {

TEST(LaunchAtLoginTest, PropertyListIsExactAndEscapesThePath) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>Voxhafen</string>\n"
      "  <key>AssociatedBundleIdentifiers</key>\n"
      "  <array><string>one.lindenhaus.voxhafen.desktop</string></array>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array><string>/Apps/A&amp;B &lt;neu&gt; \"x\"/plappino</string></array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "  <key>KeepAlive</key>\n"
      "  <dict><key>SuccessfulExit</key><false/></dict>\n"
      "  <key>ProcessType</key>\n"
      "  <string>Interactive</string>\n"
      "  <key>LimitLoadToSessionType</key>\n"
      "  <string>Aqua</string>\n"
      "</dict>\n"
      "</plist>\n";
  EXPECT_EQ(launch_agent_plist("/Apps/A&B <neu> \"x\"/plappino"), expected);
  // "&" is escaped first, so an entity already in the path is not left alone.
  EXPECT_NE(launch_agent_plist("/a&lt;b").find("/a&amp;lt;b"), std::string::npos);
}

TEST(LaunchAtLoginTest, EnablingWritesTheProgramsOwnListOverTheServiceEntry) {
  TestHome home;
  shell::HeadlessShell shell;
  EXPECT_EQ(launch_agent_path(), home.path() / "Library/LaunchAgents/Voxhafen.plist");
  ASSERT_TRUE(enable_launch_at_login(shell));
  EXPECT_EQ(store::read_file(launch_agent_path()), launch_agent_plist(platform::own_executable().string()));
  EXPECT_TRUE(*shell.autostart_enabled());
}

TEST(LaunchAtLoginTest, SwitchedOnOnceByDefaultAndNeverAgainAfterThePersonSwitchedItOff) {
  TestHome home;
  shell::HeadlessShell shell;
  const auto marker = home.data_dir() / kAutostartDefaultMarker;

  enable_launch_at_login_once(shell, home.data_dir());
  EXPECT_TRUE(*shell.autostart_enabled());
  EXPECT_EQ(store::read_file(marker), "1");

  ASSERT_TRUE(shell.disable_autostart());
  enable_launch_at_login_once(shell, home.data_dir());
  EXPECT_FALSE(*shell.autostart_enabled());
}

TEST(LaunchAtLoginTest, AnEntryAlreadyOnOnlyGetsTheMarker) {
  TestHome home;
  shell::HeadlessShell shell;
  ASSERT_TRUE(shell.enable_autostart());
  const std::string service_entry = store::read_file(launch_agent_path());
  enable_launch_at_login_once(shell, home.data_dir());
  EXPECT_EQ(store::read_file(home.data_dir() / kAutostartDefaultMarker), "1");
  EXPECT_EQ(store::read_file(launch_agent_path()), service_entry);
}

TEST(LaunchAtLoginTest, RepairRewritesADifferingListOnlyWhileOn) {
  TestHome home;
  shell::HeadlessShell shell;
  repair_launch_agent(shell);
  EXPECT_FALSE(std::filesystem::exists(launch_agent_path())) << "off stays off";

  ASSERT_TRUE(shell.enable_autostart());
  store::write_file(launch_agent_path(), "<plist>alt</plist>");
  repair_launch_agent(shell);
  EXPECT_EQ(store::read_file(launch_agent_path()), launch_agent_plist(platform::own_executable().string()));
}

}  // namespace
}  // namespace plappino::app
