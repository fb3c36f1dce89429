/*
 * Each accessor returns one object for the whole process, created by the first call. C++ lets a
 * single thread run that initialiser while others wait, and as the static is only a reference, no
 * destructor runs at exit.
 */
#include "app/slots.h"

namespace plappino::app {

Locked<std::optional<std::string>>& hotkey_problem() {
  static auto& slot = *new Locked<std::optional<std::string>>;
  return slot;
}

Locked<std::vector<LayoutKeyName>>& layout_key_names() {
  static auto& slot = *new Locked<std::vector<LayoutKeyName>>;
  return slot;
}

std::atomic<std::uint64_t>& offer_shown_at() {
  static auto& slot = *new std::atomic<std::uint64_t>(0);
  return slot;
}

Locked<CallOffer>& call_offer() {
  static auto& slot = *new Locked<CallOffer>;
  return slot;
}

Locked<std::optional<TeamSetting>>& team_setting() {
  static auto& slot = *new Locked<std::optional<TeamSetting>>;
  return slot;
}

Locked<std::optional<std::string>>& team_template() {
  static auto& slot = *new Locked<std::optional<std::string>>;
  return slot;
}

}  // namespace plappino::app
