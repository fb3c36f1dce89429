#pragma once
// Key presses posted to the window in front. On a desktop they are real
// (XTest on X11, through desktop_services.h); without one the simulated
// machine of the tests records them, and its front application reacts to
// Command plus the key the current layout prints as "c" (it copies its
// selection to the pasteboard), "v" (it receives a paste) and "z" (an undo).
#include <cstdint>
#include <vector>

namespace plappino::platform {

// The Command and Shift modifiers in a key event's flags.
inline constexpr std::uint64_t kCommandFlag = 0x100000;
inline constexpr std::uint64_t kShiftFlag = 0x20000;
// The key code of Insert (Help on the system's own keyboards).
inline constexpr std::uint16_t kInsertKeyCode = 114;

// Posts one key event; false when the event cannot be created.
bool post_key_event(std::uint16_t key_code, bool key_down, std::uint64_t flags);

namespace key_events_sim {

struct PostedKey {
  std::uint16_t key_code = 0;
  bool key_down = false;
  std::uint64_t flags = 0;
  bool operator==(const PostedKey&) const = default;
};

void reset();
// While on, no event can be created.
void fail_events(bool on);
std::vector<PostedKey> posted();

}  // namespace key_events_sim

}  // namespace plappino::platform
