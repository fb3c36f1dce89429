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

// A key going down or up on any keyboard, as the X server saw it.
struct KeyChange {
  unsigned keycode = 0;
  bool down = false;
};

// The keys of `plan.lift` to press again once the stroke is over: those the
// person has not let go of. `seen`: every key change from before the stroke
// let them go until it is over. The stroke's own letting go is one release
// of each; any further release is the person's, and a key the person let go
// of and pressed again is down by that press already.
std::vector<unsigned> keys_to_press_again(const KeyStrokePlan& plan, const std::vector<KeyChange>& seen);

}  // namespace plappino::desktop
