#include "app/desktop_notices.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"

namespace plappino::app {
namespace {

using shell::DesktopLimit;

// What the main window's page gets: each limit once, in the order found,
// however often the desktop reports it.
TEST(DesktopNoticesTest, EachLimitIsToldOnceAndThePageGetsItsNotice) {
  CommandFixture f;
  EXPECT_EQ(f.result("get_state")["desktopNotices"], Json::array());

  testing::internal::CaptureStderr();
  for (const auto limit : {DesktopLimit::keys_reach_x11_only, DesktopLimit::no_tray_area,
                           DesktopLimit::keys_reach_x11_only, DesktopLimit::no_tray_area})
    tell_desktop_limit(f.app(), limit);
  const std::string said = testing::internal::GetCapturedStderr();

  const Json notices = f.result("get_state")["desktopNotices"];
  ASSERT_EQ(notices.size(), 2u) << notices.dump();
  EXPECT_EQ(notices[0]["id"], "wayland");
  EXPECT_EQ(notices[1]["id"], "tray");
  for (const auto& notice : notices) {
    const std::string title = notice["title"];
    const std::string text = notice["text"];
    EXPECT_FALSE(title.empty());
    // Standard error says it once too.
    const auto first = said.find(text);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(text, first + 1), std::string::npos) << said;
  }
  // Without a tray the person learns both ways back: a second start, and
  // the key that ends the program.
  const std::string tray_text = notices[1]["text"];
  EXPECT_NE(tray_text.find("noch einmal startest"), std::string::npos);
  EXPECT_NE(tray_text.find("Strg+Q"), std::string::npos);
  EXPECT_NE(std::string(notices[0]["text"]).find("X11"), std::string::npos);
}

}  // namespace
}  // namespace plappino::app
