#include "app/desktop_notices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/command_fixture.h"
#include "app/windows.h"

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
    follow_desktop_limit(f.app(), limit, true);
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

// A panel that comes after the start takes the tray's notice back; one
// that goes again brings it back, and each change reaches the page.
TEST(DesktopNoticesTest, TheTrayNoticeFollowsThePanel) {
  CommandFixture f;
  ASSERT_TRUE(create_main_window(f.shell_, false));
  const auto notice_ids = [&] {
    const Json notices = f.result("get_state")["desktopNotices"];
    std::vector<std::string> ids;
    for (const auto& notice : notices) ids.push_back(notice["id"]);
    return ids;
  };
  const auto page_heard = [&] {
    const auto events = f.shell_.emitted();
    f.shell_.clear_emitted();
    return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.event == "changed"; });
  };

  testing::internal::CaptureStderr();
  follow_desktop_limit(f.app(), DesktopLimit::keys_reach_x11_only, true);
  follow_desktop_limit(f.app(), DesktopLimit::no_tray_area, true);
  page_heard();
  follow_desktop_limit(f.app(), DesktopLimit::no_tray_area, false);
  EXPECT_EQ(notice_ids(), std::vector<std::string>{"wayland"});
  EXPECT_EQ(page_heard(), 1);
  follow_desktop_limit(f.app(), DesktopLimit::no_tray_area, false);
  EXPECT_EQ(page_heard(), 0) << "nothing passed";
  follow_desktop_limit(f.app(), DesktopLimit::no_tray_area, true);
  EXPECT_EQ(notice_ids(), (std::vector<std::string>{"wayland", "tray"}));
  EXPECT_EQ(page_heard(), 1);
  const std::string said = testing::internal::GetCapturedStderr();

  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Kein Plappino-Symbol in der Leiste"), 2u) << said;
  EXPECT_EQ(count("Das Plappino-Symbol ist jetzt in der Leiste."), 1u) << said;
}

}  // namespace
}  // namespace plappino::app
