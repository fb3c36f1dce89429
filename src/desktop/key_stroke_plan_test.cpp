#include "desktop/key_stroke_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace plappino::desktop {
namespace {

// X's usual keyboard: Shift_L 50, Control_L 37, Control_R 105, Alt_L 64,
// Super_L 133, AltGr 108; V 55.
constexpr unsigned kShiftL = 50, kControlL = 37, kControlR = 105, kAltL = 64, kSuperL = 133, kAltGr = 108;
const std::vector<ModifierKey> kModifierKeys = {{kShiftL, 0},  {kControlL, 2}, {kControlR, 2},
                                                {kAltL, 3},    {kSuperL, 6},   {kAltGr, 7}};

TEST(KeyStrokePlanTest, TheStrokeGetsExactlyItsModifiersAndThePersonsKeysStayHeld) {
  struct Case {
    std::string what;
    std::set<unsigned> held;
    std::vector<unsigned> wanted;
    KeyStrokePlan plan;
  };
  const Case cases[] = {
      {"nothing held: Control pressed for the stroke", {}, {kControlL}, {{kControlL}, {}}},
      {"Control held: neither pressed nor let go", {kControlL}, {kControlL}, {{}, {}}},
      {"the right Control held serves as well", {kControlR}, {kControlL}, {{}, {}}},
      {"Control and Alt held (a shortcut): Alt let go for the stroke", {kControlL, kAltL}, {kControlL}, {{}, {kAltL}}},
      {"Super and Shift held for Control+Shift: Shift kept, Super let go",
       {kSuperL, kShiftL},
       {kControlL, kShiftL},
       {{kControlL}, {kSuperL}}},
      {"AltGr held would change the key's character", {kAltGr}, {kShiftL}, {{kShiftL}, {kAltGr}}},
      {"a key that is no modifier stays as it is", {40}, {kControlL}, {{kControlL}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_key_stroke(kModifierKeys, c.held, c.wanted), c.plan) << c.what;
}

}  // namespace
}  // namespace plappino::desktop
