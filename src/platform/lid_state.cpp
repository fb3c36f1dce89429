/*
 * Translates the simulated sound machine's lid state into the clamshell answer and offers that
 * function through the call table `simulated_lid_calls`.
 */
#include "platform/lid_state.h"

#include "platform/sound_backends.h"
#include "platform/sound_machine.h"

namespace plappino::platform {

namespace sim {

std::optional<bool> read_clamshell_property() {
  switch (sound_machine::lid()) {
    case LidState::open:
      return false;
    case LidState::closed:
      return true;
    // Both failures give none, so a caller cannot tell them apart.
    case LidState::not_boolean:
    case LidState::unreadable:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace sim

const LidCalls simulated_lid_calls{.read_clamshell_property = sim::read_clamshell_property};

}  // namespace plappino::platform
