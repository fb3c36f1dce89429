/*
 * Works out which modifier keys to press and which to let go around a key stroke, and afterwards
 * which of the released ones go down again. Both functions only compute lists from what they are
 * given; the plan from the first is the input of the second, together with the key changes seen
 * meanwhile.
 */
#include "desktop/key_stroke_plan.h"

#include <algorithm>

namespace plappino::desktop {

namespace {

// The modifier a key sets; -1 for a key that sets none.
int modifier_of(const std::vector<ModifierKey>& modifier_keys, unsigned keycode) {
  const auto key = std::find_if(modifier_keys.begin(), modifier_keys.end(),
                                [&](const ModifierKey& k) { return k.keycode == keycode; });
  return key == modifier_keys.end() ? -1 : key->modifier;
}

}  // namespace

KeyStrokePlan plan_key_stroke(const std::vector<ModifierKey>& modifier_keys, const std::set<unsigned>& held,
                              const std::vector<unsigned>& wanted) {
  std::set<int> wanted_modifiers;
  KeyStrokePlan plan;
  for (const unsigned keycode : wanted) {
    const int modifier = modifier_of(modifier_keys, keycode);
    // Entered even when the key is already down, since the lift loop below spares held keys by
    // this set. A wanted key missing from the table enters -1 and is pressed unless it is itself
    // held.
    wanted_modifiers.insert(modifier);
    // Either Control key makes a Control stroke.
    const bool down = held.contains(keycode) ||
                      std::any_of(modifier_keys.begin(), modifier_keys.end(), [&](const ModifierKey& k) {
                        return modifier >= 0 && k.modifier == modifier && held.contains(k.keycode);
                      });
    if (!down) plan.press.push_back(keycode);
  }
  for (const ModifierKey& key : modifier_keys)
    if (held.contains(key.keycode) && !wanted_modifiers.contains(key.modifier) &&
        std::find(plan.lift.begin(), plan.lift.end(), key.keycode) == plan.lift.end())
      plan.lift.push_back(key.keycode);
  return plan;
}

std::vector<unsigned> keys_to_press_again(const KeyStrokePlan& plan, const std::vector<KeyChange>& seen) {
  std::vector<unsigned> again;
  for (const unsigned key : plan.lift) {
    const auto releases = std::count_if(seen.begin(), seen.end(),
                                        [&](const KeyChange& change) { return change.keycode == key && !change.down; });
    // Zero counts too: without any seen changes the key is pressed again.
    if (releases <= 1) again.push_back(key);
  }
  return again;
}

}  // namespace plappino::desktop
