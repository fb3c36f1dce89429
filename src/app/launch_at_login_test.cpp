/*
 * Exercises launch at login against a headless shell, from the exact property list to switching
 * on, switching off, the one-time default and repair. Tests that touch files begin with a
 * TestHome, and the paths they expect lie below it. The shell comes in two kinds: the default one
 * keeps a launch agent, the other a desktop autostart entry. Several tests compare file contents
 * to tell which side wrote the entry last.
 */
#include "app/launch_at_login.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/settings_commands.h"
#include "app/setup.h"
#include "app/test_home.h"
#include "platform/relaunch.h"
#include "shell/headless_shell.h"

namespace plappino::app {
namespace {

// Compares the whole text, so a changed key, order or indentation fails here. The sample path
// holds "&", "<", ">" and quotes, and the quotes are expected unchanged.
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

// A shell whose launch-at-login entry is the desktop's autostart entry.
shell::HeadlessOptions entry_only(const std::filesystem::path& entry) {
  shell::HeadlessOptions options;
  options.login_entry = shell::HeadlessOptions::LoginEntryKind::xdg_autostart;
  options.login_entry_file = entry;
  return options;
}

TEST(LaunchAtLoginTest, EnablingWritesTheProgramsOwnListOverTheServiceEntry) {
  TestHome home;
  shell::HeadlessShell shell;
  const auto agent = shell.launch_agent_file();
  ASSERT_TRUE(agent);
  EXPECT_EQ(*agent, home.path() / "Library/LaunchAgents/Voxhafen.plist");
  ASSERT_TRUE(enable_launch_at_login(shell));
  // Equality with the program's list shows that the entry the service wrote first was replaced.
  EXPECT_EQ(store::read_file(*agent), launch_agent_plist(platform::own_executable().string()));
  EXPECT_TRUE(*shell.autostart_enabled());
}

TEST(LaunchAtLoginTest, WhereTheServiceEntryIsCompleteNothingIsWrittenBesideIt) {
  TestHome home;
  const auto entry = home.path() / ".config/autostart/plappino.desktop";
  shell::HeadlessShell shell(entry_only(entry));
  ASSERT_TRUE(enable_launch_at_login(shell));
  EXPECT_TRUE(*shell.autostart_enabled());
  // The entry exists and counts as on, yet it is not the property list: without an agent file,
  // enabling stops after the shell's own step.
  EXPECT_NE(store::read_file(entry), launch_agent_plist(platform::own_executable().string()));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Library")) << "no launch agent on the desktop";

  // The text is deliberately unlike what the service writes, so any rewrite by the repair would
  // show.
  store::write_file(entry, "[Desktop Entry]\n");
  repair_launch_agent(shell);
  EXPECT_EQ(store::read_file(entry), "[Desktop Entry]\n") << "nothing to repair";
}

TEST(LaunchAtLoginTest, TheSwitchAnswersWhatTheDesktopEntryNowSays) {
  TestHome home;
  const auto entry = home.path() / ".config/autostart/plappino.desktop";
  shell::HeadlessShell shell(entry_only(entry));
  const AppHandle app{&shell};
  const auto on = set_autostart(app, true);
  // Two things are checked separately: that the command succeeded, and that the state it answers
  // with is the one now in force.
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(*on);
  EXPECT_TRUE(std::filesystem::exists(entry));
  const auto off = set_autostart(app, false);
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(*off);
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// The program without windows on Linux: the entry a desktop session starts.
TEST(LaunchAtLoginTest, WithoutWindowsTheSwitchWritesTheDesktopsAutostartEntry) {
  // A set XDG_CONFIG_HOME takes precedence over the home folder's .config, so the test home would
  // not catch the write.
  if (std::getenv("XDG_CONFIG_HOME")) GTEST_SKIP() << "the entry would lie in the person's own config folder";
  TestHome home;
  shell::HeadlessShell shell({.login_entry = shell::HeadlessOptions::LoginEntryKind::xdg_autostart,
                              .login_entry_name = "plappino"});
  const AppHandle app{&shell};
  const auto on = set_autostart(app, true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(*on);
  const auto entry = home.path() / ".config/autostart/plappino.desktop";
  // Only the beginning is compared, because the path after "Exec=" depends on where the test
  // program lies.
  EXPECT_TRUE(store::read_file(entry).starts_with("[Desktop Entry]\nType=Application\nName=Plappino\nExec="));
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Library")) << "no launch agent on Linux";
  ASSERT_TRUE(set_autostart(app, false));
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(LaunchAtLoginTest, OnlyAnInstalledProgramSwitchesItselfOnAndOnlyOnce) {
  TestHome home;
  shell::HeadlessShell shell;
  const auto marker = home.data_dir() / kAutostartDefaultMarker;

  // The last argument says whether the program is installed. With false, neither the entry nor the
  // marker may appear, so a later installed run still gets its turn.
  enable_launch_at_login_once(shell, home.data_dir(), false);
  EXPECT_FALSE(*shell.autostart_enabled()) << "a trial run from the build folder";
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the installed program still switches on later";

  enable_launch_at_login_once(shell, home.data_dir(), true);
  EXPECT_TRUE(*shell.autostart_enabled());
  EXPECT_EQ(store::read_file(marker), "1");

  // From here the marker exists while the entry is off, the state a person leaves by switching it
  // off. The next call must respect the marker and not switch on again.
  ASSERT_TRUE(shell.disable_autostart());
  enable_launch_at_login_once(shell, home.data_dir(), true);
  EXPECT_FALSE(*shell.autostart_enabled()) << "switched off by the person: stays off";
}

TEST(LaunchAtLoginTest, AnEntryAlreadyOnOnlyGetsTheMarker) {
  TestHome home;
  shell::HeadlessShell shell;
  // Switching on through the shell alone leaves the service's own entry in the file, which is
  // remembered to prove that the one-time default does not rewrite it.
  ASSERT_TRUE(shell.enable_autostart());
  const auto agent = *shell.launch_agent_file();
  const std::string service_entry = store::read_file(agent);
  enable_launch_at_login_once(shell, home.data_dir(), true);
  EXPECT_EQ(store::read_file(home.data_dir() / kAutostartDefaultMarker), "1");
  EXPECT_EQ(store::read_file(agent), service_entry);
}

TEST(LaunchAtLoginTest, RepairRewritesADifferingListOnlyWhileOn) {
  TestHome home;
  shell::HeadlessShell shell;
  const auto agent = *shell.launch_agent_file();
  // With no entry on, repair must not create the file, since that would switch launch at login on.
  repair_launch_agent(shell);
  EXPECT_FALSE(std::filesystem::exists(agent)) << "off stays off";

  ASSERT_TRUE(shell.enable_autostart());
  // The entry is on but its content is foreign, which is the case where repair has to restore the
  // program's list.
  store::write_file(agent, "<plist>alt</plist>");
  repair_launch_agent(shell);
  EXPECT_EQ(store::read_file(agent), launch_agent_plist(platform::own_executable().string()));
}

}  // namespace
}  // namespace plappino::app
