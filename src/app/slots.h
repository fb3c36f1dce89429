#pragma once
// Process-wide slots of the application core that live outside `Core`,
// each behind its own guard and empty (or 0) when the process starts. They
// are leaked on purpose: detached threads may still use them at exit.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/locked.h"
#include "server/records.h"

namespace plappino::app {

// One key of the current keyboard layout: its virtual key code and the
// character the layout prints for it.
struct LayoutKeyName {
  std::uint16_t key_code = 0;
  std::string character;
  bool operator==(const LayoutKeyName&) const = default;
};

// The call offered for recording: the application using the microphone
// and the title of the calendar event offered with it.
struct CallOffer {
  std::string app_name;
  std::optional<std::string> event_title;
};

// The team's rule for sending minutes, with the time (ms since 1970) of the
// answer that carried it.
struct TeamSetting {
  std::uint64_t at_ms = 0;
  std::optional<server::Setting> setting;
};

// The text of a failed shortcut registration at start-up.
Locked<std::optional<std::string>>& hotkey_problem();
Locked<std::vector<LayoutKeyName>>& layout_key_names();
// ms since 1970 while a call offer shows on the bar, else 0.
std::atomic<std::uint64_t>& offer_shown_at();
Locked<CallOffer>& call_offer();
// None until the first team answer.
Locked<std::optional<TeamSetting>>& team_setting();
Locked<std::optional<std::string>>& team_template();

}  // namespace plappino::app
