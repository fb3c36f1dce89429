/*
 * Checks the configurations of the two windows as plain values, and their creation and showing on
 * a HeadlessShell that keeps window states and emitted events for inspection. Monitors are
 * described in points and a scale because the shell reports pixels while windows are sized in
 * points. The tests that show the main window pass an AppHandle without a core, so
 * show_main_window and the tray items used here must get by with the shell alone.
 */
#include "app/windows.h"

#include <gtest/gtest.h>

#include "app/tray.h"
#include "shell/headless_shell.h"

namespace plappino::app {
namespace {

// Converts points to pixels: 1117 points at scale 2 become 2234 pixels. The work area keeps its
// default, which the tests below use as "not known".
shell::Monitor monitor_of_points(std::uint32_t points_high, double scale) {
  shell::Monitor m;
  m.scale_factor = scale;
  m.size = {static_cast<std::uint32_t>(1440 * scale), static_cast<std::uint32_t>(points_high * scale)};
  return m;
}

TEST(WindowsTest, MainWindowHeightFollowsThePrimaryMonitor) {
  struct Case {
    std::optional<shell::Monitor> monitor;
    double height;
  };
  // The four rows in turn: 1117 - 80 = 1037 is cut to 860, 550 - 80 = 470 is raised to 520, 900 -
  // 80 = 820 stays, and without a monitor the height is 700.
  const std::vector<Case> cases = {
      {monitor_of_points(1117, 2.0), 860},
      {monitor_of_points(550, 2.0), 520},
      {monitor_of_points(900, 1.0), 820},
      {std::nullopt, 700},
  };
  for (const auto& c : cases) EXPECT_EQ(main_window_height(c.monitor), c.height);
}

TEST(WindowsTest, MainWindowIsTheSettingsPageAtItsSize) {
  const auto config = main_window_config(monitor_of_points(900, 2.0), false);
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.page, "index.html");
  EXPECT_EQ(config.title, "Plappino");
  EXPECT_EQ(config.size, (shell::LogicalSize{760, 820}));
  EXPECT_EQ(config.min_size, (shell::LogicalSize{440, 520}));
  EXPECT_FALSE(config.visible);
  // main_window_config sets neither decorations nor resizable, so these two lines hold the
  // defaults of WindowConfig in place.
  EXPECT_TRUE(config.decorations);
  EXPECT_TRUE(config.resizable);
}

// A window with its frame never opens larger than the work area, whatever
// its least size: a 1600 x 1000 screen at scale 2 has 500 points.
TEST(WindowsTest, MainWindowFitsIntoTheWorkAreaWithItsFrame) {
  struct Case {
    std::string what;
    shell::Monitor monitor;
    shell::LogicalSize size;
    shell::LogicalSize min_size;
  };
  // Width and height are pixels here, unlike the points given to monitor_of_points.
  const auto with_work_area = [](shell::Monitor monitor, std::uint32_t width, std::uint32_t height) {
    monitor.work_area_size = {width, height};
    return monitor;
  };
  // First row: 1000 pixels at scale 2 are 500 points, less 40 for the frame leaves 460, which cuts
  // both the height of 520 and the least height. Third row: 1000 pixels are 500 points, so the
  // width drops from 760 to 500 while the least width of 440 still fits. Fourth row: 870 - 40 =
  // 830 leaves the 820 alone. Without a work area nothing is cut.
  const std::vector<Case> cases = {
      {"1600 x 1000 at scale 2", with_work_area(monitor_of_points(500, 2.0), 1600, 1000), {760, 460}, {440, 460}},
      {"a panel takes 100 points", with_work_area(monitor_of_points(600, 1.0), 1440, 500), {760, 460}, {440, 460}},
      {"narrower than the window", with_work_area(monitor_of_points(900, 2.0), 1000, 1800), {500, 820}, {440, 520}},
      {"room enough", with_work_area(monitor_of_points(900, 1.0), 1440, 870), {760, 820}, {440, 520}},
      {"no work area known", monitor_of_points(500, 2.0), {760, 520}, {440, 520}},
  };
  for (const auto& c : cases) {
    const auto config = main_window_config(c.monitor, true);
    EXPECT_EQ(config.size, c.size) << c.what;
    EXPECT_EQ(config.min_size, c.min_size) << c.what;
  }
}

TEST(WindowsTest, BarIsAHiddenClickThroughPanel) {
  shell::HeadlessShell shell;
  ASSERT_TRUE(create_bar_window(shell));
  const auto state = shell.headless_window("overlay")->state();
  EXPECT_EQ(state.config.page, "overlay.html");
  EXPECT_EQ(state.config.title, "Plappino Aufnahme");
  EXPECT_EQ(state.config.size, (shell::LogicalSize{760, 80}));
  EXPECT_FALSE(state.config.resizable);
  EXPECT_FALSE(state.config.decorations);
  EXPECT_TRUE(state.config.transparent);
  EXPECT_TRUE(state.config.always_on_top);
  EXPECT_TRUE(state.config.visible_on_all_workspaces);
  EXPECT_FALSE(state.config.focused);
  EXPECT_FALSE(state.config.focusable);
  EXPECT_FALSE(state.config.shadow);
  EXPECT_TRUE(state.config.accept_first_mouse);
  EXPECT_FALSE(state.visible);
  // create_bar_window ignores the results of its two adjustments, so its success says nothing
  // about them; only the window's state shows that they took effect. The empty region means that
  // no point of the bar takes a click.
  EXPECT_EQ(state.input_region, std::vector<shell::LogicalRect>{}) << "no click taken from its first showing on";
  EXPECT_TRUE(state.non_activating_panel);
}

TEST(WindowsTest, ShowingTheMainWindowRestoresFocusesAndSwitchesTheTab) {
  shell::HeadlessShell shell;
  ASSERT_TRUE(create_main_window(shell, false));
  auto window = shell.headless_window("main");
  // Hidden and minimized at the start, so that showing and restoring each have something to
  // change.
  window->simulate_minimize();
  // A hook set with set_main_window_shown_hook would be called with this null core; this test sets
  // none.
  const AppHandle app{&shell, nullptr};

  show_main_window(app, "einstellungen");
  auto state = window->state();
  EXPECT_TRUE(state.visible);
  EXPECT_FALSE(state.minimized);
  EXPECT_TRUE(state.focused);
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].event, "tab");
  // The payload is JSON text, hence the quotes inside the string.
  EXPECT_EQ(shell.emitted()[0].payload, "\"einstellungen\"");

  // Otherwise the event of the first call would still be in the list.
  shell.clear_emitted();
  show_main_window(app);
  EXPECT_TRUE(shell.emitted().empty()) << "without a tab the page keeps its own";
}

TEST(WindowsTest, ShowingWithoutAMainWindowSendsNothing) {
  shell::HeadlessShell shell;
  // show_main_window returns before it emits when there is no window, even though a tab is given.
  show_main_window({&shell, nullptr}, "verlauf");
  EXPECT_TRUE(shell.emitted().empty());
}

TEST(WindowsTest, TrayItemsShowTheMainWindowOnTheirTab) {
  shell::HeadlessShell shell;
  ASSERT_TRUE(create_main_window(shell, false));
  const AppHandle app{&shell, nullptr};
  for (const auto& [item, tab] : {std::pair{"settings", "\"einstellungen\""}, std::pair{"history", "\"verlauf\""},
                                  std::pair{"meetings", "\"meetings\""}}) {
    // One window serves all three items. Hiding it and clearing the events makes each item show it
    // and send its tab anew.
    shell.headless_window("main")->hide();
    shell.clear_emitted();
    on_tray_menu(app, item);
    EXPECT_TRUE(shell.headless_window("main")->state().visible) << item;
    // ASSERT ends the test here when nothing was sent, before the next line reads the first
    // element.
    ASSERT_EQ(shell.emitted().size(), 1u) << item;
    EXPECT_EQ(shell.emitted()[0].payload, tab);
  }
}

}  // namespace
}  // namespace plappino::app
