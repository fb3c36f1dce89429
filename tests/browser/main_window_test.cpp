// The main window's frame in chromium against the running program.
#include <gtest/gtest.h>

#include "browser/program_pages.h"

namespace plappino::test {
namespace {

class MainWindowPage : public ProgramPagesTest {};

TEST_F(MainWindowPage, HeaderMinutesCardAndTabs) {
  start();
  auto run = drive_async("drive_main_window.js");
  at_step("tab-hilfe", [&] { ASSERT_TRUE(shell_.emit_to(shell::kMainWindow, "tab", Json("hilfe"))); });
  const Json found = run.get();
  SCOPED_TRACE(found.dump(2));

  EXPECT_EQ(found["title"], "Plappino");
  EXPECT_EQ(found["heading"], "Plappino");
  EXPECT_EQ(found["howto"], "⌥ Leertaste drücken, sprechen, fertig.");
  EXPECT_EQ(found["version"], "Version 1.3.4");
  EXPECT_EQ(found["quotaLine"], "Minuten gerade nicht abrufbar. Diktieren geht trotzdem.");
  EXPECT_EQ(found["meterHidden"], true);
  EXPECT_EQ(found["trust"], (Json{{"de", true}, {"ch", false}}));
  EXPECT_EQ(found["permissionHidden"], true);
  EXPECT_EQ(found["startPanels"], Json::array({"einstellungen"}));
  EXPECT_EQ(found["afterClick"], Json::array({"verlauf"}));
  EXPECT_EQ(found["selected"], Json::array({"verlauf"}));
  EXPECT_EQ(found["afterHelpEvent"], Json::array({"hilfe"}));
  EXPECT_EQ(found["lastTab"], "verlauf");
}

}  // namespace
}  // namespace plappino::test
