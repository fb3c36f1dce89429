#pragma once
// How a key struck with modifiers gets past the keys the person holds: the
// window in front sees exactly the stroke's modifiers, and every key the
// person held is down again once the stroke is over. A modifier the stroke
// needs that is already down is left alone (letting it go would let go of
// the person's key too); one the person holds that the stroke does not
// want is let go for the stroke and pressed again after it.
#include <set>
#include <vector>

namespace plappino::desktop {

// A key that acts as a modifier, and which of the eight X modifiers it sets.
struct ModifierKey {
  unsigned keycode = 0;
  int modifier = 0;
};

struct KeyStrokePlan {
  // Pressed before the key and let go after it, in this order and back.
  std::vector<unsigned> press;
  // Let go before the key and pressed again after it.
  std::vector<unsigned> lift;
  bool operator==(const KeyStrokePlan&) const = default;
};

// `modifier_keys`: every key that sets a modifier (lock keys left out: they
// would toggle when pressed again); `held`: the keys down now; `wanted`: the
// key to press for each modifier of the stroke, where none of that
// modifier's keys is down.
KeyStrokePlan plan_key_stroke(const std::vector<ModifierKey>& modifier_keys, const std::set<unsigned>& held,
                              const std::vector<unsigned>& wanted);

}  // namespace plappino::desktop
