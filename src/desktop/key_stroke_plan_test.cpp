/*
 * Checks the two planning functions with tables of cases, without an X server: held and wanted
 * keys go in as plain numbers, and the resulting plan or key list is compared whole. The first
 * test covers the choice of keys to press and lift, the second the choice of keys to press again.
 * Each failure prints the case's sentence.
 */
#include "desktop/key_stroke_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace plappino::desktop {
namespace {

// X's usual keyboard: Shift_L 50, Control_L 37, Control_R 105, Alt_L 64,
// Super_L 133, AltGr 108; V 55.
constexpr unsigned kShiftL = 50, kControlL = 37, kControlR = 105, kAltL = 64, kSuperL = 133, kAltGr = 108;
// Both Control keys share modifier 2, which lets a held right Control stand in for a wanted left
// one.
const std::vector<ModifierKey> kModifierKeys = {{kShiftL, 0},  {kControlL, 2}, {kControlR, 2},
                                                {kAltL, 3},    {kSuperL, 6},   {kAltGr, 7}};

TEST(KeyStrokePlanTest, TheStrokeGetsExactlyItsModifiersAndThePersonsKeysStayHeld) {
  struct Case {
    std::string what;
    std::set<unsigned> held;
    std::vector<unsigned> wanted;
    // Expected keys to press first, then keys to lift; the comparison also depends on the order
    // within each list.
    KeyStrokePlan plan;
  };
  // In the Super and Shift case the wanted modifiers are 2 and 0. No Control key is down, so 37 is
  // pressed; 50 is held and wanted, so it stays; 133 sets modifier 6, which is not wanted, so it
  // is lifted.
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

// Alt and Super held through a Control stroke were let go for it; once it is
// over, only what the person still holds goes down again.
TEST(KeyStrokePlanTest, OnlyTheKeysThePersonStillHoldsArePressedAgain) {
  const KeyStrokePlan plan = {{}, {kAltL, kSuperL}};
  const KeyChange own_alt_up = {kAltL, false}, own_super_up = {kSuperL, false};
  struct Case {
    std::string what;
    std::vector<KeyChange> seen;
    std::vector<unsigned> again;
  };
  // Only releases of a lifted key count, wherever they stand in the list. With Alt released twice
  // and Super once, Alt is left out and Super is pressed again.
  const Case cases[] = {
      {"nothing seen (the server tells no changes): both, as held before", {}, {kAltL, kSuperL}},
      {"the stroke's own letting go alone: both", {own_alt_up, own_super_up}, {kAltL, kSuperL}},
      {"the person let go of Alt during the stroke", {own_alt_up, own_super_up, {kAltL, false}}, {kSuperL}},
      {"the person let go of Alt just before the stroke did", {{kAltL, false}, own_alt_up, own_super_up}, {kSuperL}},
      {"Alt let go and pressed again: down by the person's press",
       {own_alt_up, own_super_up, {kAltL, false}, {kAltL, true}},
       {kSuperL}},
      {"the stroke's own key and other keys change nothing",
       {own_alt_up, own_super_up, {kControlL, true}, {55, true}, {55, false}, {kControlL, false}},
       {kAltL, kSuperL}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_to_press_again(plan, c.seen), c.again) << c.what;
}

}  // namespace
}  // namespace plappino::desktop
