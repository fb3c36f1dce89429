// A stroke the program sends (Control+V) while the person holds Alt: Alt is
// let go for the stroke, and after it is down again only if the person
// still holds it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/x11_key_strokes.h"
#include "support/x_session.h"

// Last: Xlib's macros (None, Status) clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace plappino {
namespace {

bool is_down(Display* display, unsigned keycode) {
  char bits[32] = {};
  XQueryKeymap(display, bits);
  return (bits[keycode / 8] & (1 << (keycode % 8))) != 0;
}

TEST(DesktopKeyStrokes, AKeyThePersonLetGoOfDuringTheStrokeStaysUpAndOneStillHeldIsDownAgain) {
  if (!test::XSession::missing_tools().empty()) GTEST_SKIP() << "Kein X11-Desktop für den Test";
  test::XSession x;
  ASSERT_TRUE(x.ok());
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(x.display().c_str()), XCloseDisplay);
  ASSERT_TRUE(display);
  const unsigned alt = XKeysymToKeycode(display.get(), XK_Alt_L);
  const unsigned v = XKeysymToKeycode(display.get(), XK_v);

  for (const bool let_go : {false, true}) {
    ASSERT_TRUE(x.run({"xdotool", "keydown", "alt"}));
    {
      desktop::X11KeyStrokes strokes(x.display().c_str());
      ASSERT_TRUE(strokes.down(v, {XK_Control_L}));
      if (let_go) {
        ASSERT_TRUE(x.run({"xdotool", "keyup", "alt"}));
      }
      ASSERT_TRUE(strokes.up(v));
      // Its connection closed, every key it sent has reached the server.
    }
    EXPECT_EQ(is_down(display.get(), alt), !let_go) << (let_go ? "losgelassen" : "gehalten");
    EXPECT_FALSE(is_down(display.get(), v));
    ASSERT_TRUE(x.run({"xdotool", "keyup", "alt"}));
  }
}

}  // namespace
}  // namespace plappino
