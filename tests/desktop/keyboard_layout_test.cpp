// The desktop's keys by what the X server's layout prints on them: undo,
// copy and paste are pressed where the person's layout has Z, C and V.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/x11_keycodes.h"
#include "support/x_session.h"

// Last: Xlib's macros (None, Status) clash with the test framework's names.
#include <X11/Xlib.h>

namespace plappino {
namespace {

TEST(DesktopKeyboardLayout, KeysPrintWhatTheServersLayoutPutsOnThem) {
  if (!test::XSession::missing_tools().empty()) GTEST_SKIP() << "Kein X11-Desktop für den Test";
  test::XSession x;
  ASSERT_TRUE(x.ok());
  // One connection for the whole run: it must follow the switches.
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(x.display().c_str()), XCloseDisplay);
  ASSERT_TRUE(display);

  struct Case {
    const char* layout;
    const char* code;
    std::u16string printed;
  };
  const Case cases[] = {
      {"us", "KeyZ", u"z"},      {"us", "Semicolon", u";"}, {"de", "KeyZ", u"y"},     {"de", "KeyY", u"z"},
      {"de", "Semicolon", u"ö"}, {"de", "Minus", u"ß"},     {"fr", "KeyQ", u"a"},     {"fr", "KeyV", u"v"},
      {"us", "KeyY", u"y"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(x.run({"setxkbmap", c.layout})) << c.layout;
    const auto keycode = desktop::x11_keycode(c.code);
    ASSERT_TRUE(keycode.has_value()) << c.code;
    EXPECT_EQ(desktop::x11_printed(display.get(), *keycode).value_or(u"(nichts)"), c.printed)
        << c.layout << " " << c.code;
  }
  EXPECT_FALSE(desktop::x11_printed(display.get(), *desktop::x11_keycode("F5")).has_value());
}

}  // namespace
}  // namespace plappino
